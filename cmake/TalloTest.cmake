find_package(GTest REQUIRED)
include(GoogleTest)

# tallo_add_test(<name> LABEL unit|gui|e2e SOURCES a.cpp ... [LIBS extra targets] [ZONES tz ...])
# One GoogleTest executable; its cases are registered with CTest one by one and carry the label.
# GUI tests run on the offscreen platform, so no display is needed. With ZONES, the cases run once on
# the machine's own zone and once more in each zone named (TZ), as "<zone>/<case>".
function(tallo_add_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS;ZONES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_LABEL STREQUAL "gui")
    target_link_libraries(${name} PRIVATE tallo_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE tallo_test_main_core)
  endif()
  target_link_libraries(${name} PRIVATE tallo_test_support GTest::gtest ${T_LIBS} tallo_warnings)
  # Every source of a test program sees the one set of printers for Qt types (QtPrinters.h), so each
  # assertion's failure shows a text as text, and no two sources print the same type two ways.
  target_compile_options(${name} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/support/QtPrinters.h)
  set(env "QT_QPA_PLATFORM=offscreen")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABEL}" ENVIRONMENT "${env}" TIMEOUT 120)
  foreach(zone IN LISTS T_ZONES)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${zone}/"
      PROPERTIES LABELS "${T_LABEL}" ENVIRONMENT "${env}" ENVIRONMENT_MODIFICATION "TZ=set:${zone}" TIMEOUT 120)
  endforeach()
endfunction()
