package main

import (
	"fmt"
	"strings"
)

// Greeter greets.
type Greeter struct {
	Name string `json:"name"`
}

func (g *Greeter) Greet(times int) string {
	var b strings.Builder
	for i := 0; i < times; i++ {
		fmt.Fprintf(&b, "hello %s %d\n", g.Name, i)
	}
	raw := `raw
string`
	return b.String() + raw
}

func main() {
	g := &Greeter{Name: "go"}
	fmt.Println(g.Greet(2), 3.14, 'x')
}
