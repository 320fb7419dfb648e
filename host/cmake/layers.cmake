# The host's layer libraries, bottom up. One static library per folder (or
# group of folders) under host/src; each library sees only the headers of the
# libraries it names, because its include root is a folder of its own that
# holds links to its own source folders and nothing else. A library links its
# dependencies PRIVATE, so an include that points upward, or sideways to a
# library it does not name, fails to compile.
#
#   qv_layer(<name> DIRS <folders under host/src> [DEPS <layer names>]
#            [LIBS <external targets>] [SOURCES <extra files>])
#
# Included by host/CMakeLists.txt and by the fuzz build (host/fuzz), which
# sets QV_LAYER_FLAGS to build the same libraries instrumented.

set(QV_SRC_DIR ${CMAKE_CURRENT_LIST_DIR}/../src)
get_filename_component(QV_SRC_DIR ${QV_SRC_DIR} ABSOLUTE)
set(QV_LAYER_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/layer_include)

function(qv_layer name)
  cmake_parse_arguments(L "" "" "DIRS;DEPS;LIBS;SOURCES" ${ARGN})
  set(sources ${L_SOURCES})
  set(inc ${QV_LAYER_INCLUDE_ROOT}/${name})
  foreach(dir ${L_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${QV_SRC_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
    get_filename_component(parent ${inc}/${dir} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT EXISTS ${inc}/${dir})
      file(CREATE_LINK ${QV_SRC_DIR}/${dir} ${inc}/${dir} SYMBOLIC)
    endif()
  endforeach()
  # A nested library (shell/config) is not part of its parent folder's library.
  foreach(other ${QV_NESTED_DIRS})
    foreach(dir ${L_DIRS})
      if(NOT other STREQUAL dir AND other MATCHES "^${dir}/")
        list(FILTER sources EXCLUDE REGEX "/src/${other}/")
      endif()
    endforeach()
  endforeach()
  if(sources)
    add_library(qv_${name} STATIC ${sources})
    target_include_directories(qv_${name} PUBLIC ${inc})
    foreach(dep ${L_DEPS})
      target_link_libraries(qv_${name} PRIVATE qv_${dep})
    endforeach()
    if(L_LIBS)
      target_link_libraries(qv_${name} PUBLIC ${L_LIBS})
    endif()
    if(QV_LAYER_FLAGS)
      target_compile_options(qv_${name} PRIVATE ${QV_LAYER_FLAGS})
    endif()
  else()
    # A folder with headers only.
    add_library(qv_${name} INTERFACE)
    target_include_directories(qv_${name} INTERFACE ${inc})
    foreach(dep ${L_DEPS})
      target_link_libraries(qv_${name} INTERFACE qv_${dep})
    endforeach()
  endif()
  set_property(GLOBAL APPEND PROPERTY QV_LAYERS qv_${name})
endfunction()

# Folders that are libraries of their own inside another library's folder
# (logos/drawer is a program of its own, host/CMakeLists.txt).
set(QV_NESTED_DIRS shell/config shell/extension logos/drawer)

# The layers. What a library names under DEPS is everything it includes,
# directly or through the headers it includes.
macro(qv_define_layers)
  # base: util, json, runtime and the core types every layer shares
  # (AppError/Result, the application handle and state registry).
  qv_layer(base DIRS base SOURCES ${QV_BASE_EXTRA_SOURCES}
    LIBS Threads::Threads PkgConfig::GLIB OpenSSL::SSL OpenSSL::Crypto fmt::fmt nlohmann_json::nlohmann_json Boost::headers)
  target_compile_definitions(qv_base PUBLIC BOOST_ASIO_SEPARATE_COMPILATION BOOST_ASIO_NO_DEPRECATED
    QUORVANE_VERSION="${PROJECT_VERSION}")
  target_compile_options(qv_base PUBLIC -Wall -Wextra -Wno-unused-parameter)
  # Asio's coroutine frames come from awaitable_frame_base's own operator
  # new and go back through its matching operator delete (the frame
  # recycler). GCC 12 looks through the inlined operator new to the global
  # allocation inside it and calls the pair mismatched at the end of every
  # coroutine: a false alarm with no line of ours to mark.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(qv_base PUBLIC -Wno-mismatched-new-delete)
  endif()

  qv_layer(platform DIRS platform DEPS base LIBS PkgConfig::SECRET)
  qv_layer(net DIRS net DEPS base platform LIBS OpenSSL::SSL qv_curl_headers PkgConfig::CARES PkgConfig::IDN2 ${CMAKE_DL_LIBS})
  qv_layer(oauth DIRS oauth DEPS base platform net)

  # Mail data, MIME reading, summaries and detail, the message builders.
  qv_layer(mail DIRS mail DEPS base platform)
  qv_layer(mime DIRS mime DEPS base LIBS PkgConfig::GMIME)
  qv_layer(preview DIRS preview DEPS base mail mime LIBS PkgConfig::GMIME)
  qv_layer(message DIRS message DEPS base platform mail)

  # One mail backend interface with its IMAP and Graph forms.
  qv_layer(providers DIRS providers DEPS base platform net oauth mail mime preview message)

  # The shared application state: the account list and the live providers.
  qv_layer(state DIRS state DEPS base platform mail providers)

  # Feature folders: no JSON command values here, typed results only.
  qv_layer(settings DIRS settings DEPS base platform)
  qv_layer(windows DIRS windows DEPS base platform settings)
  qv_layer(menu DIRS menu DEPS base platform settings windows)
  qv_layer(recent DIRS recent DEPS base platform mail providers state)
  # The watcher finds providers through a look-up the application wires in
  # (the accounts area starts and stops watchers, so it sits above).
  qv_layer(watch DIRS watch DEPS base platform net oauth mail mime preview providers state recent)
  qv_layer(accounts DIRS accounts DEPS base platform net oauth mail providers state recent watch)
  qv_layer(mailbox DIRS mailbox DEPS base platform net oauth mail mime preview providers state accounts recent)
  qv_layer(send DIRS send DEPS base platform net oauth mail mime preview message providers state accounts)
  qv_layer(contacts DIRS contacts DEPS base platform net oauth mail providers state recent accounts)
  qv_layer(icons DIRS icons DEPS base)
  qv_layer(ai DIRS ai DEPS base platform net oauth settings)
  # Calendar invitations: pure readers of iCalendar text.
  qv_layer(invite DIRS invite DEPS base mime)
  # Attachments: fetched through the providers, saved and opened on the desktop.
  qv_layer(attachments DIRS attachments DEPS base platform net oauth mail mime preview message providers
    LIBS PkgConfig::GMIME)
  qv_layer(logos DIRS logos DEPS base platform net mail)

  # The shell's configuration pieces, read without a display.
  qv_layer(shell_config DIRS shell/config DEPS base)

  # The self-updater: release manifest, minisign signatures, the atomic replace.
  qv_layer(updater DIRS updater DEPS base platform net LIBS PkgConfig::SODIUM)

  # The composition root: dispatcher, argument reading, commands (the only
  # JSON boundary) and start-up.
  qv_layer(app DIRS app DEPS base platform net oauth mail mime preview message providers state settings
    windows menu watch recent accounts mailbox send contacts icons logos ai invite attachments shell_config updater)
endmacro()
