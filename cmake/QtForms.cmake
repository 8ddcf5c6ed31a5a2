# corvanel_add_forms(<target> <form.ui>...): the forms compiled by uic into
# this folder's build folder, each ui_<form>.h the output of a rule of its
# own. The object that includes the header then depends on the form through
# the build graph, so one build after an edit of a form recompiles its user.
# (AUTOUIC writes the headers inside the autogen step, behind Ninja's back:
# Ninja has already judged the objects up to date and needs a second run.)
function(corvanel_add_forms target)
    qt5_wrap_ui(headers ${ARGN})
    # A rule's outputs are known only to the targets of the folder that
    # declares it: a target of this folder makes the headers, and the library
    # waits for it before it compiles.
    list(GET ARGN 0 first)
    get_filename_component(first ${first} NAME_WE)
    add_custom_target(${target}_${first}_forms DEPENDS ${headers} SOURCES ${ARGN})
    add_dependencies(${target} ${target}_${first}_forms)
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
