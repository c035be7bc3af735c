# Turns one dictionary file into C++ source: a string_view constant named
# ${AD} holding the file's bytes, each written as a hexadecimal escape so that
# no content can end the literal early.
#   cmake -DGIRDI=<json> -DCIKTI=<inc> -DAD=<name> -P sozluk_gom.cmake
file(READ "${GIRDI}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" kacisli "${hex}")
# 32 bytes (128 characters of escapes) per source line.
string(REPEAT "." 128 satir)
string(REGEX REPLACE "(${satir})" "\\1\"\n    \"" kacisli "${kacisli}")
get_filename_component(kaynak "${GIRDI}" NAME)
file(WRITE "${CIKTI}.tmp"
  "// Generated from ${kaynak} by sozluk_gom.cmake; edit the JSON file instead.\n"
  "constexpr std::string_view ${AD} =\n    \"${kacisli}\"sv;\n")
file(RENAME "${CIKTI}.tmp" "${CIKTI}")
