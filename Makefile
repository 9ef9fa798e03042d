# Korvane: `make run` starts the panel on the simulated board; `make test`
# builds and runs every test. Both install what is missing first (as root,
# through apt-get, on Debian 12), each only what it needs.

SHELL := /bin/bash
BUILD ?= build
JOBS ?= 2
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

# The panel: compiler, CMake, Qt 6 Widgets, the captions' fonts, HDF5 for
# recordings.
RUN_PACKAGES := g++ cmake make pkg-config qt6-base-dev libgl-dev fonts-liberation2 fonts-dejavu-core libhdf5-dev
# The Debian package: dpkg-shlibdeps works out its dependencies, `file` finds its binaries.
PACKAGE_PACKAGES := dpkg-dev file
# Tests and measurements: GoogleTest; Google Benchmark and the Qt plotting
# library the benchmarks compare against; the real window under Xvfb (clicks,
# screenshots); clang for the fuzzer; the package's checks; the programs that
# read recordings back (h5dump, h5clear, h5py); the HDF5 filter plugins the
# recorder's benchmark compares with deflate (LZ4, Blosc); a window manager for
# the window tests, and xprop and xwininfo to read where it put them.
TEST_PACKAGES := googletest libgtest-dev libgmock-dev libbenchmark-dev libqcustomplot-dev libqcustomplot2.1-qt6 \
                 xvfb xauth xdotool imagemagick clang libclang-rt-14-dev lintian appstream desktop-file-utils \
                 hdf5-tools python3-h5py python3-numpy hdf5-filter-plugin hdf5-filter-plugin-blosc-serial openbox x11-utils
ALL_PACKAGES := $(RUN_PACKAGES) $(PACKAGE_PACKAGES) $(TEST_PACKAGES)

# `make run` looks for a display before it installs or builds anything: an X
# server at $DISPLAY (its socket, or for host:N as `ssh -X` sets it, its TCP
# port), a Wayland socket, or a Qt platform named in QT_QPA_PLATFORM.
define DISPLAY_FOUND
if [ -n "$$QT_QPA_PLATFORM" ]; then exit 0; fi; \
if [ -n "$$WAYLAND_DISPLAY" ] && { [ -S "$$WAYLAND_DISPLAY" ] || [ -S "$$XDG_RUNTIME_DIR/$$WAYLAND_DISPLAY" ]; }; then exit 0; fi; \
number=$${DISPLAY##*:}; number=$${number%%.*}; host=$${DISPLAY%:*}; \
[[ "$$DISPLAY" == *:* && "$$number" =~ ^[0-9]+$$ ]] || exit 1; \
if [ -z "$$host" ] || [ "$$host" = unix ]; then \
  [ -S /tmp/.X11-unix/X$$number ] || grep -qs "/tmp/.X11-unix/X$$number$$" /proc/net/unix; \
else \
  timeout 1 bash -c "exec 3<>/dev/tcp/$$host/$$((6000 + number))" 2>/dev/null; \
fi
endef
ifneq ($(filter run,$(MAKECMDGOALS)),)
  ifneq ($(shell ( $(DISPLAY_FOUND) ) && echo found),found)
    $(error No display, so nothing was built: run it in a desktop session, over 'ssh -X', or under Xvfb with a VNC server on 127.0.0.1 (README.md, "Without a display"))
  endif
endif

# install-missing <packages>: apt-get installs those not installed yet.
define install-missing
@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
if [ -n "$$missing" ]; then \
  echo "Installing:" $$missing; \
  if [ "$$(id -u)" -ne 0 ]; then echo "Run as root (or install these packages): $$missing"; exit 1; fi; \
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null || exit 1; \
fi
endef

.PHONY: all deps deps-run deps-package panel build run test test-asan test-tsan bench fuzz install package \
        screenshot icons clean

all: build

deps:
	$(call install-missing,$(ALL_PACKAGES))

deps-run:
	$(call install-missing,$(RUN_PACKAGES))

deps-package:
	$(call install-missing,$(RUN_PACKAGES) $(PACKAGE_PACKAGES))

# The panel and its library alone. A new build folder is configured without
# the tests; `make build` adds them to the same folder, and what is built
# already stays.
panel: deps-run
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS) --target korvane

build: deps
	@grep -qs '^BUILD_TESTING:[A-Z]*=ON' $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DBUILD_TESTING=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

run: panel
	$(BUILD)/korvane

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS) --timeout 900

# The whole suite under AddressSanitizer with UndefinedBehaviorSanitizer, and
# under ThreadSanitizer, each in a build directory of its own.
test-asan: deps
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DKORVANE_ASAN=ON"

test-tsan: deps
	$(MAKE) test BUILD=build-tsan CMAKE_FLAGS="-DKORVANE_TSAN=ON"

bench: build
	bash bench/run.sh $(BUILD)

fuzz: deps
	bash fuzz/run.sh

# The compressed manual page and changelog are built for these two only.
install: panel
	cmake --build $(BUILD) --target korvane_docs
	cmake --install $(BUILD) --prefix $(PREFIX)

package: deps-package panel
	cd $(BUILD) && cpack -G DEB

# The README's picture of the panel streaming, taken from the real window under Xvfb.
screenshot: deps panel
	bash tests/e2e/screenshot.sh $(BUILD)/korvane docs/korvane-streaming.png

# Draws the icons into packaging/icons/ (kept in the repository).
icons: deps-run
	mkdir -p $(BUILD)
	g++ -std=c++20 -O1 -fPIC packaging/icons/DrawIcons.cpp $$(pkg-config --cflags --libs Qt6Gui) -o $(BUILD)/draw-icons
	$(BUILD)/draw-icons packaging/icons

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz
