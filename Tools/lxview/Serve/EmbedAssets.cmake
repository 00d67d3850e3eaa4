# Turns the page's files into a C++ source, so that lxview serves them from
# its own memory. Run as a script: cmake -DOUTPUT=... -DINPUTS="a|b" -P EmbedAssets.cmake
string(REPLACE "|" ";" INPUTS "${INPUTS}")
set(lBody "")
set(lTable "")
set(lIndex 0)
foreach(lInput IN LISTS INPUTS)
  get_filename_component(lName ${lInput} NAME)
  get_filename_component(lExtension ${lInput} LAST_EXT)
  if(lExtension STREQUAL ".html")
    set(lType "text/html; charset=utf-8")
  elseif(lExtension STREQUAL ".js")
    set(lType "text/javascript; charset=utf-8")
  elseif(lExtension STREQUAL ".css")
    set(lType "text/css; charset=utf-8")
  elseif(lExtension STREQUAL ".svg")
    set(lType "image/svg+xml")
  else()
    message(FATAL_ERROR "EmbedAssets: no content type for ${lName}")
  endif()
  file(READ ${lInput} lHex HEX)
  string(LENGTH "${lHex}" lHexLength)
  math(EXPR lSize "${lHexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," lBytes "${lHex}")
  string(APPEND lBody "const unsigned char kAsset${lIndex}[] = {${lBytes}0x00};\n")
  string(APPEND lTable "    {\"/${lName}\", \"${lType}\", kAsset${lIndex}, ${lSize}},\n")
  math(EXPR lIndex "${lIndex} + 1")
endforeach()
file(WRITE ${OUTPUT}.new "// Made by EmbedAssets.cmake from Tools/lxview/Serve/Assets; do not edit.
#include \"Serve/ServeAssets.h\"

namespace LxView
{

namespace
{

${lBody}
const ServeAsset kAssets[] = {
${lTable}};

} // namespace

const ServeAsset* FindServeAsset(const std::string& aPath)
{
    for (const ServeAsset& lAsset : kAssets)
    {
        if (aPath == lAsset.mPath)
        {
            return &lAsset;
        }
    }
    return nullptr;
}

} // namespace LxView
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
