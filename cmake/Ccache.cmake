# ccache for every compile, juceaide's configure-time build included (the build scripts export
# CCACHE_BASEDIR and CCACHE_NOHASHDIR so that a fresh clone hits the cache).
option(ZK_USE_CCACHE "Compile through ccache" ON)
if(ZK_USE_CCACHE)
  find_program(CCACHE_PROGRAM ccache)
  if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}" CACHE STRING "" FORCE)
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}" CACHE STRING "" FORCE)
  endif()
endif()
