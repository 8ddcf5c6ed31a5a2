# Warnings and Qt strictness shared by every target of the project.
add_library(corvanel_warnings INTERFACE)
target_compile_options(corvanel_warnings INTERFACE
    -Wall -Wextra -Wnon-virtual-dtor -Wshadow=local
    $<$<BOOL:${CORVANEL_WERROR}>:-Werror>)
target_compile_definitions(corvanel_warnings INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING
    QT_USE_QSTRINGBUILDER QT_DISABLE_DEPRECATED_BEFORE=0x050F00)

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
