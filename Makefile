# The commands a newcomer uses: `make run` starts gemb on its demo diskettes, `make test`
# installs what the tests need, builds with AddressSanitizer and UBSan and runs every test.
JOBS ?= $(shell nproc)
RELEASE := build/release
TESTING := build/test
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all run run-kiv test test-packages bench install uninstall clean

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

test-packages:
	@tools/install-test-packages

test: test-packages
	cmake -S . -B $(TESTING) -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DWERROR=ON >/dev/null
	cmake --build $(TESTING) -j $(JOBS)
	cd $(TESTING) && ctest --output-on-failure -j $(JOBS); status=$$?; \
	  ../../tools/test-summary .; exit $$status

# gemb, kiv, kiv.hlp (in $(PREFIX)/share/kiv, where kiv finds it) and the man pages.
install: all
	DESTDIR=$(DESTDIR) cmake --install $(RELEASE) --prefix $(PREFIX)

uninstall:
	rm -f $(DESTDIR)$(PREFIX)/bin/gemb $(DESTDIR)$(PREFIX)/bin/kiv \
	  $(DESTDIR)$(PREFIX)/share/kiv/kiv.hlp \
	  $(DESTDIR)$(PREFIX)/share/man/man1/gemb.1 $(DESTDIR)$(PREFIX)/share/man/man1/kiv.1
	-rmdir $(DESTDIR)$(PREFIX)/share/kiv 2>/dev/null

clean:
	rm -rf build
