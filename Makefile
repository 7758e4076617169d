# The two commands a fresh machine needs: `make install` and `make test`.
JOBS     ?= $(shell nproc)
RELEASE  := build/release
TESTTREE := build/test
SANTREE  := build/sanitize
TSANTREE := build/tsan
CMAKE_FLAGS := -Wno-dev

VST3_DIR ?= $(HOME)/.vst3
LV2_DIR  ?= $(HOME)/.lv2
BIN_DIR  ?= $(HOME)/.local/bin
ARTEFACTS := $(RELEASE)/TWTolvo_artefacts/Release

.PHONY: all deps release install test test-sanitize test-tsan bench ride-figures fuzz demo screenshots clean

all: release

deps:
	@bash tools/install-deps.sh

$(RELEASE)/CMakeCache.txt: | deps
	cmake -S . -B $(RELEASE) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DTOLVO_TESTS=OFF

release: deps $(RELEASE)/CMakeCache.txt
	@cmake -S . -B $(RELEASE) $(CMAKE_FLAGS) > /dev/null # new targets in a tree configured before them
	cmake --build $(RELEASE) --parallel $(JOBS) --target TWTolvo_VST3 TWTolvo_LV2 TWTolvo_Standalone tolvo-render tolvo_presets

install: release
	@mkdir -p "$(VST3_DIR)" "$(LV2_DIR)" "$(BIN_DIR)"
	@rm -rf "$(VST3_DIR)/TW Tolvo.vst3" "$(LV2_DIR)/TW Tolvo.lv2"
	@cp -R "$(ARTEFACTS)/VST3/TW Tolvo.vst3" "$(VST3_DIR)/"
	@cp -R "$(ARTEFACTS)/LV2/TW Tolvo.lv2" "$(LV2_DIR)/"
	@install -m 755 "$(ARTEFACTS)/Standalone/TW Tolvo" "$(BIN_DIR)/TW Tolvo"
	@echo "VST3:       $(VST3_DIR)/TW Tolvo.vst3"
	@echo "LV2:        $(LV2_DIR)/TW Tolvo.lv2"
	@install -m 755 "$(RELEASE)/src/render/tolvo-render" "$(BIN_DIR)/tolvo-render"
	@mkdir -p "$(VST3_DIR)/presets/Tarrowin Audio"
	@rm -rf "$(VST3_DIR)/presets/Tarrowin Audio/TW Tolvo" "$(LV2_DIR)/TW Tolvo Presets.lv2"
	@cp -R "$(RELEASE)/presets/vst3" "$(VST3_DIR)/presets/Tarrowin Audio/TW Tolvo"
	@cp -R "$(RELEASE)/presets/TW Tolvo Presets.lv2" "$(LV2_DIR)/"
	@echo "Presets:    $(VST3_DIR)/presets/Tarrowin Audio/TW Tolvo, $(LV2_DIR)/TW Tolvo Presets.lv2"
	@echo "Standalone: $(BIN_DIR)/TW Tolvo"
	@echo "Renderer:   $(BIN_DIR)/tolvo-render"

# A demo voice with uneven levels, rendered at default settings and in Manual.
demo: release
	@bash tools/make-demo.sh "$(RELEASE)/src/render/tolvo-render" build/demo

# The window in both themes and a ride picture of the demo voice, into docs/ for the README.
screenshots: release
	@bash tools/make-screenshots.sh "$(RELEASE)/src/render/tolvo-render" build/demo docs

$(TESTTREE)/CMakeCache.txt: | deps
	cmake -S . -B $(TESTTREE) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DTOLVO_ALLOCATION_HOOKS=ON

test: deps $(TESTTREE)/CMakeCache.txt
	cmake --build $(TESTTREE) --parallel $(JOBS)
	cd $(TESTTREE) && ctest --output-on-failure --parallel $(JOBS)

$(SANTREE)/CMakeCache.txt: | deps
	cmake -S . -B $(SANTREE) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DTOLVO_SANITIZE=ON

test-sanitize: deps $(SANTREE)/CMakeCache.txt
	cmake --build $(SANTREE) --parallel $(JOBS)
	cd $(SANTREE) && ASAN_OPTIONS=detect_leaks=0 \
		UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$(CURDIR)/tests/ubsan.supp \
		ctest --output-on-failure --parallel $(JOBS)

# The tests where the audio thread and its readers run at once, under ThreadSanitizer.
TSAN_TESTS ?= Threads\.|NonFinite|HostedPlugin|RenderBatchThreads\.OneBatchInProcess
$(TSANTREE)/CMakeCache.txt: | deps
	cmake -S . -B $(TSANTREE) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DTOLVO_TSAN=ON

test-tsan: deps $(TSANTREE)/CMakeCache.txt
	cmake --build $(TSANTREE) --parallel $(JOBS) --target tolvo_tests
	cd $(TSANTREE) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp \
		ctest --output-on-failure --parallel $(JOBS) -R '$(TSAN_TESTS)'

clean:
	rm -rf build

bench: deps $(RELEASE)/CMakeCache.txt
	cmake --build $(RELEASE) --parallel $(JOBS) --target tolvo_bench
	$(RELEASE)/bench/tolvo_bench

# How the ride lands under music and in Auto, on generated voices and beds.
ride-figures: deps $(RELEASE)/CMakeCache.txt
	@cmake -S . -B $(RELEASE) $(CMAKE_FLAGS) > /dev/null
	cmake --build $(RELEASE) --parallel $(JOBS) --target tolvo_ride_figures
	$(RELEASE)/bench/tolvo_ride_figures

# Fuzzes the saved-state reader, the LV2 state string check and the audio file
# readers for FUZZ_SECONDS each (needs clang). The state fuzzer starts from real
# states in fuzz/corpus/state, with room for a chunk of a megabyte; the audio
# fuzzer from the tiny files in fuzz/corpus/audio. What they find goes to
# build/fuzz, never into the tree.
FUZZ_SECONDS ?= 60
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVO_TESTS=OFF -DTOLVO_FUZZ=ON
	cmake --build build/fuzz --parallel $(JOBS) --target tolvo_state_fuzz tolvo_lv2_state_fuzz tolvo_audio_fuzz
	mkdir -p build/fuzz/corpus build/fuzz/lv2-state-corpus build/fuzz/audio-corpus
	build/fuzz/fuzz/tolvo_state_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=1048576 build/fuzz/corpus fuzz/corpus/state
	build/fuzz/fuzz/tolvo_lv2_state_fuzz -max_total_time=$(FUZZ_SECONDS) build/fuzz/lv2-state-corpus
	build/fuzz/fuzz/tolvo_audio_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=65536 build/fuzz/audio-corpus fuzz/corpus/audio
