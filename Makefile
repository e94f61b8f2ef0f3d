# The two commands of the README: `make run` starts the show, `make test` runs every
# test. Both install what is missing and build first.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test build package configure deps-run deps-test deps-package clean

# Builds everything `cmake --install` installs, so that installing works after it.
run: deps-run configure
	cmake --build $(BUILD) -j $(JOBS) --target dizirar8_installed
	./$(BUILD)/src/dizirar8

test: deps-test configure
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DDIZIRAR8_SANITIZE=ON
	cmake --build $(BUILD)-sanitize -j $(JOBS) --target unit_tests
	ctest --test-dir $(BUILD)-sanitize --output-on-failure -j $(JOBS) -L unit

build: deps-test configure
	cmake --build $(BUILD) -j $(JOBS)

# The Debian package, in $(BUILD)/; needs only what building and packaging need.
package: deps-package configure
	cmake --build $(BUILD) -j $(JOBS) --target dizirar8_installed
	cd $(BUILD) && cpack -G DEB

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

deps-run:
	./scripts/install-deps.sh run

deps-test:
	./scripts/install-deps.sh test

deps-package:
	./scripts/install-deps.sh package

clean:
	rm -rf $(BUILD)
