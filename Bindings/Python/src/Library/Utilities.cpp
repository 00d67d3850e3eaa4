#include "Library/Library.h"

#include <LxAppUtils/LxBinaryFormat.h>
#include <LxAppUtils/LxFPSStabilizer.h>

#include <string>

namespace LxPython
{

namespace py = pybind11;

void BindUtilities(py::module_& aModule)
{
    py::class_<LxFPSStabilizer>(aModule, "FPSStabilizer", R"doc(
Decides, frame by frame, whether a frame is due so that the frames shown
follow a target rate, and reports the achieved rate over the last 60 frames
shown. Never waits: it reads the runtime's millisecond tick. is_time_to_display
and reset are called from one thread at a time; average from any.
)doc")
        .def(py::init<>())
        .def("is_time_to_display", &LxFPSStabilizer::IsTimeToDisplay, py::arg("target_fps"), R"doc(
True when the frame at hand should be shown now for target_fps; a true answer
records the frame as shown. The first call after construction or reset is
always true; a target of 0 never is after that.
)doc")
        .def_property_readonly("average", &LxFPSStabilizer::GetAverage,
                               "The achieved rate, rounded (halves up); 0 until two frames were shown.")
        .def("reset", &LxFPSStabilizer::Reset, "Forgets the shown frames: the next frame is due.");

    aModule.def(
        "binary_format",
        [](const py::bytes& aData, const std::string& aPrefix, int aSkip)
        {
            const std::string lData = aData;
            return std::string(LxBinaryFormat(aPrefix.c_str(),
                                              reinterpret_cast<const unsigned char*>(lData.data()),
                                              static_cast<unsigned int>(lData.size()), aSkip)
                                   .GetString());
        },
        py::arg("data"), py::arg("prefix") = "", py::arg("skip") = 0, R"doc(
A hexadecimal dump: eight shown bytes per line as upper-case hexadecimal,
then the same bytes as characters (0x21 to 0x7E as themselves, others as a
dot), each line ending with "\r\n". prefix leads the first line and indents
the others; skip bytes are left out after each shown byte. Empty data gives
the prefix alone.
)doc");
}

} // namespace LxPython
