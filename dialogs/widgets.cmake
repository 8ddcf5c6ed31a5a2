# The dialog widgets, for the GUI library; the validation stays in the core
# (dialogs/CMakeLists.txt). Included from the top level once corvanel_gui exists.
target_sources(corvanel_gui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/modifyipdialog.h
    ${CMAKE_CURRENT_LIST_DIR}/modifyipdialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/modifyipdialog.ui)
