# Text recognition: the rules on the fake engine, and the service reading
# rendered text.
velmo_unit_test(ocr_unit_tests
  ${CMAKE_CURRENT_LIST_DIR}/text_rules_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_recognition_executor_test.cpp
)

velmo_desktop_test(ocr_service_tests ${CMAKE_CURRENT_LIST_DIR}/text_recognition_service_test.cpp)
target_link_libraries(ocr_service_tests PRIVATE PkgConfig::OCR_TEST_CAIRO ZLIB::ZLIB)
