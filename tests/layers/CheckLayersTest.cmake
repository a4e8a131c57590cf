# The layer check run over a small tree with known faults: each fault must be named, and the
# includes that follow the order must not be. The widget headers come from a stand-in Qt folder.
# Inside worker/ GameWorker and PassLoop include each other, and AccountRun, which only uses them,
# is not part of that cycle; inside game/ CallRunner uses GameCall, which is an order.
execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${FIXTURE} -DQT_INCLUDE_ROOT=${QT_ROOT} -P ${CHECK}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(all "${out}${err}")
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with upward includes:\n${all}")
endif()
foreach(expected
    "game/GameCall.h: 'game' may not include 'worker'"
    "game/GameCall.h: 'game' may not include 'gui/main'"
    "signin/QQLogin.cpp: 'signin' may not include 'update'"
    "core/Clock.cpp: 'core' may not include 'app'"
    "state/ShownModels.h: the engine may not include a widget header (#include <QWidget>)"
    "state/ShownModels.h: the engine may not include a widget header (#include <QtCharts/QChart>)"
    "gui/widgets/MessageBox.h: 'gui/widgets' may not include 'gui/main'"
    "gui/settings/OptionsDialog.cpp: 'gui/settings' may not include 'gui/signin'"
    "worker/: an include cycle: worker/GameWorker.h includes worker/PassLoop.h, worker/PassLoop.cpp includes worker/GameWorker.h")
  string(FIND "${all}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not reported: ${expected}\n${all}")
  endif()
endforeach()
foreach(allowed "state/ShownState.h" "net/HttpClient.h" "core/Clock.h" "game/GameSession.h" "app/main.cpp"
    "<QAbstractTableModel>" "gui/main/MainWindow.cpp" "gui/widgets/MessageBox.h\")" "worker/AccountRun"
    "game/CallRunner" "game/: an include cycle" "PassLoop.h includes")
  string(FIND "${all}" "${allowed}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "an include that follows the order was reported: ${allowed}\n${all}")
  endif()
endforeach()

# A folder's order on request: bottom first, each unit with what it includes of its folder.
execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${FIXTURE} -DPICTURE=game -P ${CHECK}
  OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(expected "The units of game/, bottom first, each with what it includes of the folder:\n  game/GameCall\n  game/CallRunner: game/GameCall\n")
string(FIND "${out}${err}" "${expected}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "game/ not shown in its order:\n${out}${err}")
endif()
