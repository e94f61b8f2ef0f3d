# The commands of the README: `make run` starts the show, `make test` runs every
# test, `make unit` and `make e2e` one tier of them, `make windows` cross-builds
# dizirar8.scr, `make web` builds the page. Each installs what is missing and builds
# first. TESTS=REGEX runs only the tests whose names match (`make unit TESTS=ExitOnMouseMove`).
BUILD ?= build
WINDOWS_BUILD ?= build-windows
WEB_BUILD ?= build-web
JOBS ?= $(shell nproc)
TESTS ?=
ONLY = $(if $(TESTS),-R '$(TESTS)')

.PHONY: run test unit e2e build package configure windows web deps-run deps-test deps-package deps-windows deps-web clean

# Builds everything `cmake --install` installs, so that installing works after it.
run: deps-run configure
	cmake --build $(BUILD) -j $(JOBS) --target dizirar8_installed
	./$(BUILD)/src/dizirar8

test: deps-test configure windows web
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DDIZIRAR8_SANITIZE=ON
	cmake --build $(BUILD)-sanitize -j $(JOBS) --target unit_tests
	ctest --test-dir $(BUILD)-sanitize --output-on-failure -j $(JOBS) -L unit

# The show on the recording surface and the virtual clock, and the parts of the screens
# that need no display: seconds, nothing started.
unit: deps-test configure
	cmake --build $(BUILD) -j $(JOBS) --target unit_tests
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L unit $(ONLY)

# The real program in Xvfb, headless sway, the tests' own Wayland display and Wine, and
# the render tool, trace model, lock and package checks: everything but the unit tests.
e2e: deps-test configure windows
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE unit $(ONLY)

build: deps-test configure
	cmake --build $(BUILD) -j $(JOBS)

# The Debian package, in $(BUILD)/; needs only what building and packaging need.
package: deps-package configure
	cmake --build $(BUILD) -j $(JOBS) --target dizirar8_installed
	cd $(BUILD) && cpack -G DEB

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIZIRAR8_WINDOWS_BUILD=$(abspath $(WINDOWS_BUILD)) \
	  -DDIZIRAR8_WEB_BUILD=$(abspath $(WEB_BUILD))

# dizirar8.scr and dizirar8-render.exe in $(WINDOWS_BUILD)/, with pixman and Cairo
# cross-built once into $(WINDOWS_BUILD)/deps and the icon drawn by the Linux build.
windows: deps-windows configure
	cmake --build $(BUILD) -j $(JOBS) --target dizirar8_icons
	JOBS=$(JOBS) ./scripts/windows-deps.sh $(WINDOWS_BUILD)/deps
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DDIZIRAR8_ICON=$(abspath $(BUILD))/tools/icon/dizirar8.ico
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# index.html, dizirar8.js and dizirar8.wasm in $(WEB_BUILD)/, with Debian's emscripten.
# Its compiler runs on node and needs Debian's acorn module, which a node other than
# Debian's own finds only through NODE_PATH.
web: deps-web
	NODE_PATH=$(NODE_PATH)$(if $(NODE_PATH),:)/usr/share/nodejs emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release
	NODE_PATH=$(NODE_PATH)$(if $(NODE_PATH),:)/usr/share/nodejs cmake --build $(WEB_BUILD) -j $(JOBS)

deps-run:
	./scripts/install-deps.sh run

deps-test:
	./scripts/install-deps.sh test

deps-package:
	./scripts/install-deps.sh package

deps-windows:
	./scripts/install-deps.sh windows

deps-web:
	./scripts/install-deps.sh web

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD) $(WEB_BUILD)
