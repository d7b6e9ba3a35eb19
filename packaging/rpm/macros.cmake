# SPDX-License-Identifier: MIT
# %cmake, %cmake_build, %cmake_install and %ctest for an rpm that comes without them, as
# Debian's does: tools/packages.sh loads this file only where `rpm --eval %cmake` finds no
# such macro. They do what the distributions that build with CMake have theirs do: the
# distribution's flags into the environment, one out-of-source build folder, the
# installation into the build root, and the tests run there with their output on failure.
%__cmake cmake
%__ctest ctest
%__cmake_builddir %{_target_platform}-build

%cmake \
  %{set_build_flags} \
  %{__cmake} -S . -B "%{__cmake_builddir}" -DCMAKE_INSTALL_PREFIX:PATH=%{_prefix} \\\
    -DBUILD_SHARED_LIBS:BOOL=ON -DCMAKE_VERBOSE_MAKEFILE:BOOL=ON

%cmake_build %{__cmake} --build "%{__cmake_builddir}" %{?_smp_mflags}

%cmake_install DESTDIR="%{buildroot}" %{__cmake} --install "%{__cmake_builddir}"

%ctest %{__ctest} --test-dir "%{__cmake_builddir}" --output-on-failure %{?_smp_mflags}
