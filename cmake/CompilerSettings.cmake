# Warnings and Qt strictness shared by every target of the project.
add_library(corvanel_warnings INTERFACE)
target_compile_options(corvanel_warnings INTERFACE
    -Wall -Wextra -Wnon-virtual-dtor
    $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
    $<$<BOOL:${CORVANEL_WERROR}>:-Werror>)
target_compile_definitions(corvanel_warnings INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING
    QT_USE_QSTRINGBUILDER QT_DISABLE_DEPRECATED_BEFORE=0x050F00)

if(CORVANEL_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "The fuzz targets need clang (-DCMAKE_CXX_COMPILER=clang++)")
    endif()
    if(CORVANEL_SANITIZE_ADDRESS OR CORVANEL_SANITIZE_THREAD)
        message(FATAL_ERROR "The fuzz build brings its own sanitizers")
    endif()
    # Everything is instrumented for coverage; the fuzz targets alone link the fuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
if(CORVANEL_SANITIZE_ADDRESS AND CORVANEL_SANITIZE_THREAD)
    message(FATAL_ERROR "Choose one of the address and the thread sanitizer")
endif()
if(CORVANEL_SANITIZE_ADDRESS)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    # GCC's flow analysis gives false maybe-uninitialized reports inside the
    # standard library (std::regex, std::function) once the sanitizers instrument it.
    add_compile_options(-Wno-maybe-uninitialized)
endif()
if(CORVANEL_SANITIZE_THREAD)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
if(CORVANEL_CHECK_ODR)
    # GCC's link-time optimiser sees every translation unit of a program at
    # once and compares the types that share a name: two different
    # definitions of one class are undefined behaviour that the optimised
    # code can hide. The objects are fat (machine code beside the IR), so the
    # program links from the machine code; after each link,
    # cmake/odr_check.sh merges the IR of the same inputs without generating
    # code, which is where GCC reports the difference.
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        message(FATAL_ERROR "The one-definition check needs GCC's link-time optimisation")
    endif()
    # -fno-lto: without it GCC still optimises at link time whatever
    # objects carry IR.
    add_compile_options(-flto -ffat-lto-objects)
    add_link_options(-fno-lto)
    set(CMAKE_CXX_LINK_EXECUTABLE
        "${CMAKE_CXX_LINK_EXECUTABLE} && bash ${CMAKE_CURRENT_LIST_DIR}/odr_check.sh <CMAKE_CXX_COMPILER> <TARGET> <OBJECTS> <LINK_LIBRARIES>")
endif()
