# Front door: `make test` and `make demo` work on a fresh Debian 12 machine.
PRESET ?= default
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)
CTEST_ARGS ?=

# Debian packages the build and the tests need; installed only when one is missing.
PACKAGES := cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
            libsqlite3-dev libffi-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev \
            ffmpeg libcairo2-dev libpango1.0-dev libgtk-3-dev fonts-dejavu-core xvfb xauth xdotool \
            libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools \
            gstreamer1.0-plugins-base gstreamer1.0-plugins-good \
            help2man dpkg-dev file man-db libchm-dev fp-utils

# What the fuzz targets add: clang and its libFuzzer and sanitizer runtimes.
FUZZ_PACKAGES := clang libclang-rt-14-dev
FUZZ_SECONDS ?= 60

SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

.PHONY: all deps configure build test demo demo-frames props bench fuzz install deb clean

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing packages:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# The main job on a generated clip: ffmpeg makes an interlaced clip, the module is registered in a
# registry of the demo's own, hvpdeint deinterlaces the clip; all under $(DEMO_DIR).
# DEMO_ARGS passes hvpdeint options, e.g. make demo DEMO_ARGS="--double-rate --first top".
DEMO_DIR ?= $(BUILD_DIR)/demo
DEMO_ARGS ?=
demo: build
	tools/demo/run-demo $(BUILD_DIR) $(DEMO_DIR) $(DEMO_ARGS)

# The filter's property pages (hvp-props) on the demo's clip, with a preview of its first frame;
# the demo's registry keeps what OK and Apply store, for the next `make demo`.
props: build
	tools/demo/run-demo --props $(BUILD_DIR) $(DEMO_DIR)

# The synthetic demo: frames made in memory, written as PPM pictures under $(DEMO_DIR)/frames.
demo-frames: build
	$(BUILD_DIR)/tools/hvp_demo/hvp-demo --out $(DEMO_DIR)/frames $(DEMO_ARGS)

# Programs in PREFIX/bin, the module in PREFIX/lib/<multiarch>/hvp, the GStreamer plugin in
# PREFIX/lib/<multiarch>/gstreamer-1.0 (where GStreamer looks when PREFIX is /usr; otherwise set
# GST_PLUGIN_PATH), man pages, bash completion and docs under PREFIX/share. DESTDIR stages it.
PREFIX ?= /usr/local
DESTDIR ?=
install: build
	@d="$(DESTDIR)$(PREFIX)"; s=""; { mkdir -p "$$d" 2>/dev/null && [ -w "$$d" ]; } || s="$(SUDO)"; \
	echo "cmake --install $(BUILD_DIR) --prefix $(PREFIX)$(if $(DESTDIR), (DESTDIR=$(DESTDIR)))"; \
	$$s env DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# The Debian package (installs under /usr), in $(BUILD_DIR)/packages.
deb: build
	cd $(BUILD_DIR) && cpack -B packages
	@ls $(BUILD_DIR)/packages/*.deb

bench: deps
	bench/run

# Builds the fuzz targets (preset fuzz) and runs each for FUZZ_SECONDS over its corpus.
fuzz:
	@$(MAKE) --no-print-directory deps PACKAGES="$(PACKAGES) $(FUZZ_PACKAGES)"
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(JOBS) fuzz/run

clean:
	rm -rf build
