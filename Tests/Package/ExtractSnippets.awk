# Writes each fenced block of a Markdown file that follows a line
# "<!-- Tests/Package: FILE -->" to dir/FILE, as it stands, and prints FILE.
/^<!-- Tests\/Package: [^ ]+ -->$/ { file = dir "/" $3; print $3; next }
file != "" && /^```/ {
  if (inblock) { inblock = 0; close(file); file = "" } else { inblock = 1; printf "" > file }
  next
}
inblock { print > file }
