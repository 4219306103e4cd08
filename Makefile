# Everyday entry points: `make run` starts the launcher, `make test` installs what is missing,
# builds everything and runs every test.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
DESKTOP := desktop
BUILD := build

.PHONY: run test deps build test-native test-sanitizers clean

deps:
	@scripts/install-deps.sh

build: deps
	cmake --preset dev -S $(DESKTOP) >/dev/null
	cmake --build $(BUILD)/dev -j $(JOBS)

run: build
	$(BUILD)/dev/Quorvel

test-native: build
	ctest --test-dir $(BUILD)/dev --output-on-failure -j $(JOBS)

# The suite again under address+undefined and thread sanitizers.
test-sanitizers: deps
	for preset in asan tsan; do \
	  cmake --preset $$preset -S $(DESKTOP) >/dev/null && \
	  cmake --build $(BUILD)/$$preset -j $(JOBS) && \
	  ctest --test-dir $(BUILD)/$$preset --output-on-failure -j $(JOBS) || exit 1; \
	done

test: test-native test-sanitizers

clean:
	rm -rf $(BUILD)
