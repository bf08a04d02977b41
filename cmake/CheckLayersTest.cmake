# Runs CheckLayers.cmake on small planted source trees and fails when it passes an upward include or
# Qt outside platform, or refuses an include that the layer order allows. Arguments: CHECK (the
# script), LAYERS (the layer list, "|" between layers) and WORK_DIR (emptied and reused).
string(REPLACE "|" ";" layers "${LAYERS}")

# Each case: a name, the expected outcome, then the planted file and its include line.
set(cases
  "epr_includes_epr_windows|fail|epr/Region.cpp|#include \"epr/windows/TimbreWnd.h\""
  "views_includes_app_shell|fail|views/PlotView.cpp|#include \"app/shell/Lumeros2App.h\""
  "karaoke_windows_includes_karaoke|pass|karaoke/windows/ExpressionWnd.cpp|#include \"karaoke/ExpressionModel.h\""
  "recognition_includes_segmentation|fail|recognition/Hmm.cpp|#include \"recognition/segmentation/Segmenter.h\""
  "segmentation_includes_singerdb|pass|recognition/segmentation/Segmenter.cpp|#include \"singerdb/SingerDB.h\""
  "singerdb_includes_segmentation|fail|singerdb/SingerDB.cpp|#include \"recognition/segmentation/Segmenter.h\""
  "singerdb_windows_includes_epr_windows|fail|singerdb/windows/TemplateWnd.cpp|#include \"epr/windows/TimbreWnd.h\""
  "epr_windows_includes_singerdb_windows|pass|epr/windows/TimbreWnd.cpp|#include \"singerdb/windows/TemplateWnd.h\""
  "shell_includes_views_and_app|pass|app/shell/Commands.cpp|#include \"views/PlotView.h\"\n#include \"app/Workspace.h\""
  "app_includes_app_shell|fail|app/Workspace.cpp|#include \"app/shell/Lumeros2App.h\""
  "gui_includes_platform_qt_header|pass|gui/MainFrame.cpp|#include \"platform/qt/Application.h\""
  "gui_includes_qt|fail|gui/MainFrame.cpp|#include <QWidget>"
  "platform_qt_includes_qt|pass|platform/qt/Application.cpp|#include <QApplication>"
  "folder_inside_a_layer_is_that_layer|fail|smsmodel/audiofile/Reader.cpp|#include \"analysis/PitchDetector.h\"")

set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 expected)
  list(GET fields 2 file)
  list(GET fields 3 text)
  string(REPLACE "\\n" "\n" text "${text}")
  set(tree ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/${file} "${text}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} "-DLAYERS=${layers}" -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected STREQUAL "pass" AND NOT result EQUAL 0)
    string(APPEND failures "${name}: refused an allowed include:\n${err}\n")
  elseif(expected STREQUAL "fail" AND result EQUAL 0)
    string(APPEND failures "${name}: passed an include the order forbids\n")
  elseif(expected STREQUAL "fail" AND NOT err MATCHES "${file}")
    string(APPEND failures "${name}: the message does not name ${file}:\n${err}\n")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
