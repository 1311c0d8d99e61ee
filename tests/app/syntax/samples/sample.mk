CC ?= gcc
CFLAGS := -O2 -Wall
SRCS = $(wildcard src/*.c)

# build
all: app

app: $(SRCS:.c=.o)
	$(CC) $(CFLAGS) -o $@ $^

.PHONY: clean
clean:
	rm -f app *.o
