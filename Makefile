# Everyday entry points: `make run` starts the launcher, `make check` is the few minutes' pass
# before each commit, `make test` installs what is missing, builds everything and runs every test.
SHELL := /bin/bash
# A recipe stops at its first failing command, and a pipeline fails when any of its commands does.
.SHELLFLAGS := -eu -o pipefail -c
JOBS ?= $(shell nproc)
DESKTOP := desktop
BUILD := build

# The pinned Node.js that `make deps` fetches (scripts/install-node.sh) comes first, so every node,
# npm and npx below and in the scripts runs with it, whatever the machine's own.
export PATH := $(CURDIR)/$(BUILD)/node/bin:$(PATH)

.PHONY: run demo bench check test deps web build programs package lint lint-quick test-web test-native test-e2e test-release test-sanitizers clean

# Debian packages (as root; otherwise the apt-get line is printed), the pinned Node.js, and the web
# UI's npm packages.
deps:
	@scripts/install-deps.sh
	@scripts/install-node.sh
	@if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then \
	  npm ci --no-audit --no-fund; \
	fi

# The web UI is built first: the native program carries dist/ inside it. It is built again only
# when one of its sources changed (its tests aside), so that the native program is not relinked.
WEB_SOURCES = index.html package.json package-lock.json vite.config.ts svelte.config.js tsconfig.json \
  $(shell find src -type f ! -name '*.test.ts' ! -name test_setup.ts)

web: dist/index.html

dist/index.html: $(WEB_SOURCES) | deps
	npm run build

build: web
	cmake --preset dev -S $(DESKTOP) >/dev/null
	cmake --build $(BUILD)/dev -j $(JOBS)

# The dev build's programs without the test programs: the launcher, the stand-in services (with
# the fake Java) and the benchmarks' programs.
programs: web
	cmake --preset dev -S $(DESKTOP) >/dev/null
	cmake --build $(BUILD)/dev -j $(JOBS) --target programs

run: build
	$(BUILD)/dev/Quorvel

# The launcher against the stand-in services, with its own folders, session bus and keyring under
# build/demo (scripts/demo.sh): only the two programs it runs are built (the stand-ins bring their
# fake Java), not the test programs, and only what changed.
demo: web
	cmake --preset dev -S $(DESKTOP) >/dev/null
	cmake --build $(BUILD)/dev -j $(JOBS) --target quorvel quorvel_standins
	scripts/demo.sh $(BUILD)/dev

# Optimised test build: a synthetic game installed from a loopback mirror, timed against curl
# fetching the same files (one process, then four checking the digests) and against the floor of
# the loopback's HTTPS and hashing rates; synthetic asset indexes read, timed against Python's
# json module; a game's output taken by the launcher's pumps, timed against cat. Each prints the
# spread of its pairs' ratios and the machine's load, with a warning when it was too high.
bench: web
	cmake --preset bench -S $(DESKTOP) >/dev/null
	cmake --build $(BUILD)/bench -j $(JOBS)
	scripts/bench-install.sh $(BUILD)/bench
	scripts/bench-json.sh $(BUILD)/bench
	scripts/bench-game-output.sh $(BUILD)/bench

# The release's files in build/package/: the Debian package and, with SIGNING_KEY=<minisign secret
# key file>, the signed self-update file. Only the program is built. Build-time settings pass
# through, e.g.
# `make package UPDATE_PUBLIC_KEY=... SIGNING_KEY=...` (scripts/package.sh).
package: web
	JOBS=$(JOBS) scripts/package.sh

# Formatting, bug-prone patterns and needless copies in the native code; the web UI and its
# end-to-end tests linted with their types and formatted as Prettier does (`npm run format`).
# clang-tidy reads the dev build's compile_commands.json, whose unity batches (each a few sources
# of one target, see desktop/CMakeLists.txt) it checks once it is seen to read desktop/.clang-tidy
# there; every source must be in one. A batch that passed is checked again only when what
# clang-tidy reads of it changed.
NATIVE_SOURCES = $(shell git ls-files '$(DESKTOP)/src/*.[ch]pp' '$(DESKTOP)/tests/*.[ch]pp' '$(DESKTOP)/tools/*.[ch]pp')

# The formatting of both sides and the web UI's lint (ESLint, Prettier): the quick part of `make lint`.
lint-quick: deps
	@echo "clang-format --dry-run --Werror <native sources>"
	@clang-format --dry-run --Werror $(NATIVE_SOURCES)
	npm run lint

lint: lint-quick
	cmake --preset dev -S $(DESKTOP) >/dev/null
	@echo "scripts/check-tidy-config.sh <units>; run-clang-tidy <units> > $(BUILD)/clang-tidy.log"
	@units=$$(scripts/tidy-units.py $(BUILD)/dev $(filter %.cpp,$(NATIVE_SOURCES))) && \
	scripts/check-tidy-config.sh $$units && \
	{ run-clang-tidy -quiet -clang-tidy-binary $(CURDIR)/scripts/clang-tidy-cached.py -p $(BUILD)/dev \
	  -j $(JOBS) $$units > $(BUILD)/clang-tidy.log 2>&1 || \
	  { grep -v -e ' warnings generated' -e '^$(CURDIR)/scripts/clang-tidy-cached.py' $(BUILD)/clang-tidy.log; exit 1; }; }

test-web: deps
	npm run check
	npm test

# The native suite in the dev build. `make test` runs it under the sanitizers instead.
test-native: build
	ctest --test-dir $(BUILD)/dev --output-on-failure -j $(JOBS)

# The real program under Xvfb, driven through WebKitWebDriver (e2e/): only the programs it starts
# are built.
test-e2e: web
	cmake --preset dev -S $(DESKTOP) >/dev/null
	cmake --build $(BUILD)/dev -j $(JOBS) --target e2e_programs
	QUORVEL_E2E_PROGRAM=$(BUILD)/dev/Quorvel scripts/e2e.sh

# The optimised program with link-time optimisation and Debian's hardening flags, built as
# `make package` builds it (scripts/build-release.sh): a warning fails it, a type defined twice
# apart fails the link.
# Its sources are compiled one by one, not in batches as elsewhere: a source that misses an
# include fails here. It carries the update key of a key pair kept in $(BUILD)/ for the tests, which
# sign its self-update file. Then its Debian package, unpacked and checked, passed through
# lintian, desktop-file-validate and appstreamcli, and the installed program started under Xvfb
# as a player who cannot write it.
test-release: web
	@mkdir -p $(BUILD) && { [ -f $(BUILD)/release-test.key ] || \
	  minisign -G -W -p $(BUILD)/release-test.pub -s $(BUILD)/release-test.key >/dev/null; }
	UPDATE_PUBLIC_KEY="$$(base64 -w0 $(BUILD)/release-test.pub)" JOBS=$(JOBS) scripts/build-release.sh
	QUORVEL_RELEASE_BUILD=$(BUILD)/release QUORVEL_RELEASE_SIGNING_KEY=$(BUILD)/release-test.key \
	  timeout --kill-after=10 300 node --test e2e/release_package.mjs

# The native suite under address+undefined and under thread sanitizers, with line tables only for
# debug information (-g1 in their presets: enough for the reports' functions, files and lines, less
# to compile and link). Both builds use Clang and lld: GCC took twice as long to compile a batch of
# tests with the undefined-behaviour checks, and its linker five times as long to link them; the
# development and release builds stay with GCC, so both compilers' warnings are seen. Under asan
# only the test programs and the programs they start are built; the tsan build compiles each source
# of tests/ and tools/ alone (QUORVEL_TEST_SOURCES_ALONE), a source that misses an include failing
# there as the release's do, so it builds them all.
test-sanitizers: web
	for preset in asan tsan; do \
	  if [ $$preset = tsan ]; then target=all; else target=test_programs; fi; \
	  cmake --preset $$preset -S $(DESKTOP) >/dev/null && \
	  cmake --build $(BUILD)/$$preset -j $(JOBS) --target $$target && \
	  ctest --test-dir $(BUILD)/$$preset --output-on-failure -j $(JOBS) || exit 1; \
	done
	@$(BUILD)/asan/tests/test_core --gtest_filter='UrlTestData.*' | grep -E '^(URL test data|Host to ASCII)'

# Before each commit: formatting, the web UI's lint, type checks and unit tests, then the native
# suite in the dev build. clang-tidy, the end-to-end tests, the release and the sanitizers are left
# to `make test`.
check: lint-quick test-web test-native

# The dev build's test programs are left out: the native suite runs under both sanitizers.
test: lint test-web test-e2e test-release test-sanitizers

clean:
	rm -rf $(BUILD) dist
