# Turns a branding folder into C++ source: one string_view constant a file
# (BRAND_JSON, LOGO_PNG, ICON_PNG), each byte written as a hexadecimal escape
# so that no content can end the literal early.
#   cmake -DKLASOR=<branding folder> -DCIKTI=<inc> -P varlik_gom.cmake
set(varliklar "")
foreach(pair "brand.json;BRAND_JSON" "logo.png;LOGO_PNG" "icon.png;ICON_PNG")
  list(GET pair 0 dosya)
  list(GET pair 1 ad)
  file(READ "${KLASOR}/${dosya}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" kacisli "${hex}")
  # 32 bytes (128 characters of escapes) per source line.
  string(REPEAT "." 128 satir)
  string(REGEX REPLACE "(${satir})" "\\1\"\n    \"" kacisli "${kacisli}")
  string(APPEND varliklar "constexpr std::string_view ${ad} =\n    \"${kacisli}\"sv;\n")
endforeach()
file(WRITE "${CIKTI}.tmp"
  "// Generated from ${KLASOR} by varlik_gom.cmake; edit the branding folder instead.\n${varliklar}")
file(RENAME "${CIKTI}.tmp" "${CIKTI}")
