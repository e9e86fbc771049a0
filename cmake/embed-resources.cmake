# cmake -DRC=resources/Sonavilla.rc -DOUT=EmbeddedResources.cpp -P embed-resources.cmake
# Writes the bitmaps and the raw data the resource script names as byte arrays, for the
# libraries that show the skin without the Windows resource compiler.
get_filename_component(dir ${RC} DIRECTORY)
file(STRINGS ${RC} lines REGEX "^[0-9]+ +(BITMAP|RCDATA) +\"")
set(arrays "")
set(bitmaps "")
set(documents "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([0-9]+) +(BITMAP|RCDATA) +\"([^\"]+)\"" _ "${line}")
  set(id ${CMAKE_MATCH_1})
  set(kind ${CMAKE_MATCH_2})
  set(name ${CMAKE_MATCH_3})
  file(READ ${dir}/${name} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(MAKE_C_IDENTIFIER "${kind}_${id}" symbol)
  string(APPEND arrays "const unsigned char ${symbol}[] = {${bytes}};\n")
  if(kind STREQUAL "BITMAP")
    string(APPEND bitmaps "    {${id}, ${symbol}, sizeof ${symbol}},\n")
  else()
    string(APPEND documents "    {${id}, ${symbol}, sizeof ${symbol}},\n")
  endif()
endforeach()
file(WRITE ${OUT}.tmp "// Written at build time by cmake/embed-resources.cmake from ${RC}.
#include \"gui/x11/X11Platform.h\"

namespace {
${arrays}}

extern const BuiltInBitmap kEmbeddedBitmaps[] = {
${bitmaps}};
extern const size_t kEmbeddedBitmapCount = sizeof kEmbeddedBitmaps / sizeof kEmbeddedBitmaps[0];
extern const BuiltInBitmap kEmbeddedDocuments[] = {
${documents}};
extern const size_t kEmbeddedDocumentCount = sizeof kEmbeddedDocuments / sizeof kEmbeddedDocuments[0];
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
