# Text recognition: both engine levels against the tesseract command line on
# screenshot-like images drawn at build time.
set(velmo_ocr_bench_images ${CMAKE_CURRENT_BINARY_DIR}/ocr_screens)
add_custom_command(
  OUTPUT ${velmo_ocr_bench_images}/manifest.tsv
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/make_screenshots.py ${velmo_ocr_bench_images}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_screenshots.py
  COMMENT "Drawing screenshot-like images for the text recognition benchmark")
add_custom_target(velmo-bench-ocr-images DEPENDS ${velmo_ocr_bench_images}/manifest.tsv)

add_executable(velmo-bench-ocr ${CMAKE_CURRENT_LIST_DIR}/ocr_bench.cpp)
target_link_libraries(velmo-bench-ocr PRIVATE velmo_core velmo_linux_recognition)
add_dependencies(velmo-bench-ocr velmo-bench-ocr-images)
target_compile_definitions(velmo-bench-ocr PRIVATE VELMO_OCR_BENCH_IMAGES="${velmo_ocr_bench_images}")
