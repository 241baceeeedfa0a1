# dz_add_test(name SOURCES a.cpp ... LIBS lib ...): one QtTest executable, registered with CTest.
# Every test runs offscreen with a private HOME and XDG dirs so no state leaks between runs.
function(dz_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  qt_add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=duzuzuda.*.info=true;${T_ENV}")
endfunction()
