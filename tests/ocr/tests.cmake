# Text recognition: the rules on the fake engine, and Tesseract on rendered
# text.
velmo_unit_test(ocr_unit_tests
  ${CMAKE_CURRENT_LIST_DIR}/text_rules_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_recognition_executor_test.cpp
)

pkg_check_modules(OCR_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
velmo_unit_test(ocr_tesseract_tests ${CMAKE_CURRENT_LIST_DIR}/tesseract_engine_test.cpp)
target_link_libraries(ocr_tesseract_tests PRIVATE velmo_linux PkgConfig::OCR_TEST_CAIRO)
target_compile_definitions(ocr_tesseract_tests PRIVATE VELMO_OCR_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")

velmo_desktop_test(ocr_service_tests ${CMAKE_CURRENT_LIST_DIR}/text_recognition_service_test.cpp)
target_link_libraries(ocr_service_tests PRIVATE PkgConfig::OCR_TEST_CAIRO ZLIB::ZLIB)
