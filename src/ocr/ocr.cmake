# Text recognition: the rules in velmo_core, Tesseract and Leptonica in the
# Linux backend.
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
find_package(OpenMP REQUIRED COMPONENTS CXX)

target_sources(velmo_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/recognition_fallback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recognition_image_bytes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/region_order.cpp
  ${CMAKE_CURRENT_LIST_DIR}/region_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/strict_base64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_recognition_executor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_recognition_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unicode_white_space.cpp
)
target_link_libraries(velmo_core PRIVATE PkgConfig::UTF8PROC)

set(velmo_linux_platform_dir ${CMAKE_CURRENT_LIST_DIR}/../platform/linux)
target_sources(velmo_linux PRIVATE
  ${velmo_linux_platform_dir}/leptonica_image.cpp
  ${velmo_linux_platform_dir}/tesseract_filled_regions.cpp
  ${velmo_linux_platform_dir}/tesseract_input_image.cpp
  ${velmo_linux_platform_dir}/tesseract_languages.cpp
  ${velmo_linux_platform_dir}/tesseract_recognizer.cpp
  ${velmo_linux_platform_dir}/tesseract_text_engine.cpp
)
target_link_libraries(velmo_linux PRIVATE PkgConfig::TESSERACT OpenMP::OpenMP_CXX)
