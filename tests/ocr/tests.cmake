# Text recognition: the rules on the fake engine, and Tesseract on rendered
# text.
velmo_unit_test(ocr_unit_tests
  ${CMAKE_CURRENT_LIST_DIR}/text_rules_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_recognition_executor_test.cpp
)
