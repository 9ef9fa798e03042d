# Korvane: `make run` starts the panel on the simulated board; `make test`
# builds and runs every test. Both install what is missing first (as root,
# through apt-get, on Debian 12).

BUILD ?= build
JOBS ?= 2
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

# Build and run: compiler, Qt 6, fonts, test and benchmark libraries.
PACKAGES := g++ cmake make pkg-config qt6-base-dev qt6-qpa-plugins libgl-dev fonts-liberation2 fonts-dejavu-core \
            googletest libgtest-dev libgmock-dev libbenchmark-dev
# Tests of the real window (Xvfb, clicks, screenshots), the fuzzer, the
# benchmarks' Qt plotting library, the Debian package.
PACKAGES += xvfb xauth xdotool imagemagick clang libclang-rt-14-dev libqcustomplot-dev libqcustomplot2.1-qt6 \
            dpkg-dev file

.PHONY: all deps build run test test-asan test-tsan bench fuzz install package clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  if [ "$$(id -u)" -ne 0 ]; then echo "Run as root (or install these packages): $$missing"; exit 1; fi; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null || exit 1; \
	fi

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ] && [ -z "$$QT_QPA_PLATFORM" ]; then \
	  echo "No display: run it under Xvfb with 'xvfb-run -s \"-screen 0 1280x1024x24\" $(BUILD)/korvane', or serve it with 'QT_QPA_PLATFORM=vnc:addr=127.0.0.1 $(BUILD)/korvane' and a VNC viewer on 127.0.0.1:5900."; \
	  exit 1; \
	fi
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

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz
