# The commands a newcomer uses: `make run` starts gemb on its demo diskettes, `make test`
# builds with AddressSanitizer and UBSan and runs every test.
JOBS ?= $(shell nproc)
RELEASE := build/release
TESTING := build/test

.PHONY: all run run-kiv test bench clean

all:
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF >/dev/null
	cmake --build $(RELEASE) -j $(JOBS)

# Four demo diskettes wait in drive B's disk changer; the demo catalog is CAT.
run: all
	mkdir -p build/demo
	$(RELEASE)/make_demo build/demo
	cd build/demo && GEMB_DRIVE_B=$$PWD/diskettes ../release/gemb CAT

# kiv with your own login shell on the far end of COM1 (a pseudo-terminal); leave the
# shell (exit) and kiv ends with it.
run-kiv: all
	KIV_COM1='exec:exec $${SHELL:-/bin/sh} -l' $(RELEASE)/kiv

test:
	cmake -S . -B $(TESTING) -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DWERROR=ON >/dev/null
	cmake --build $(TESTING) -j $(JOBS)
	cd $(TESTING) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build
