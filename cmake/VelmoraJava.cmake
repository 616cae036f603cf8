# The JNI runtime (platform/android_jni) and the project's Java classes.
# The runtime needs only jni.h; the desktop's libjvm is loaded at run time
# (JniAndroidRuntime::CreateDesktop), so nothing links against it.
#   velmora-interop.jar   the invocation handler, message channel and member lookup (ships)
#   velmora-standins.jar  stand-ins of platform and plug-in classes for the tests
if(NOT DEFINED ENV{JAVA_HOME})
  find_program(VELMORA_JAVAC javac)
  if(VELMORA_JAVAC)
    file(REAL_PATH ${VELMORA_JAVAC} javac_real)
    get_filename_component(java_bin ${javac_real} DIRECTORY)
    get_filename_component(java_home ${java_bin} DIRECTORY)
    set(JAVA_HOME ${java_home})
  endif()
endif()
find_package(Java 17 REQUIRED COMPONENTS Development)
find_package(JNI REQUIRED)
include(UseJava)

set(VELMORA_JAVA_DIR ${PROJECT_BINARY_DIR}/java)
set(CMAKE_JAVA_COMPILE_FLAGS --release 8 -Xlint:all,-options -Werror -encoding UTF-8)
file(GLOB_RECURSE velmora_interop_java CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/java/interop/*.java)
add_jar(velmora_interop_jar SOURCES ${velmora_interop_java} OUTPUT_NAME velmora-interop OUTPUT_DIR ${VELMORA_JAVA_DIR})
file(GLOB_RECURSE velmora_standins_java CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/java/standins/*.java)
add_jar(velmora_standins_jar SOURCES ${velmora_standins_java} INCLUDE_JARS velmora_interop_jar
  OUTPUT_NAME velmora-standins OUTPUT_DIR ${VELMORA_JAVA_DIR})
get_target_property(VELMORA_INTEROP_JAR velmora_interop_jar JAR_FILE)
get_target_property(VELMORA_STANDINS_JAR velmora_standins_jar JAR_FILE)
install_jar(velmora_interop_jar DESTINATION ${CMAKE_INSTALL_DATADIR}/velmora/java)

# A device build links it (and installs it from JNI_OnLoad); velmora::velmora does not hold it.
velmora_module(android_jni    DIR platform/android_jni NOT_IN_LIBRARY
  DEPS velmora_android PRIVATE_DEPS velmora_engine velmora_support ${CMAKE_DL_LIBS})
target_include_directories(velmora_android_jni SYSTEM PUBLIC ${JNI_INCLUDE_DIRS})
add_dependencies(velmora_android_jni velmora_interop_jar)
