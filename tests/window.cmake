# The real-window suite: the open dialog shown by the desktop's file chooser
# on a virtual X server, driven with xdotool. Needs Xvfb, zenity and xdotool
# (scripts/packages.txt); without them the test reports itself as skipped.
add_test(NAME window.pick_three_then_escape
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/platform/RealWindowPick.sh $<TARGET_FILE:kvlhost>)
set_tests_properties(window.pick_three_then_escape PROPERTIES
                     LABELS window
                     TIMEOUT 120
                     SKIP_RETURN_CODE 77)
