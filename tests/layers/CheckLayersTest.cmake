# The layer check run over a small tree with known faults: each fault must be named, and the
# includes that follow the order must not be.
execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${FIXTURE} -P ${CHECK}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(all "${out}${err}")
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with upward includes:\n${all}")
endif()
foreach(expected
    "game/GameCall.h: 'game' may not include 'worker'"
    "signin/QQLogin.cpp: 'signin' may not include 'update'"
    "core/Clock.cpp: 'core' may not include 'app'")
  string(FIND "${all}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not reported: ${expected}\n${all}")
  endif()
endforeach()
foreach(allowed "state/ShownState.h" "game/HttpClient.h" "core/Clock.h" "game/GameSession.h" "app/main.cpp")
  string(FIND "${all}" "${allowed}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "an include that follows the order was reported: ${allowed}\n${all}")
  endif()
endforeach()
