#!/usr/bin/env python3
"""Generate the stubs of libraries opened on first use from a list
(platform/lazy-symbols.txt; included by platform/lazy_stubs.cpp).

The list has one section per library, headed by the define that holds its
soname ("[ZUN_SONAME_CAIRO]"), then one function a line ("stub = function"
when the stub takes another name than the function); "#" starts a comment.
Each function becomes a hidden x86-64 stub that jumps through its own slot;
an empty slot sends it, with its index in r11, to the table's resolver entry,
which saves the argument registers and asks zun::lazy::resolve_stub. The
slots start at zero in .bss: no relocation and no page written at start.

usage: gen_lazy_stubs.py LIST OUT PREFIX [DEFINE=LIBRARY...]
PREFIX names the table's globals. Each DEFINE=LIBRARY pair has the library's
functions checked: a name the library lacks, or one of a variable (which a
stub cannot stand for), fails the build rather than the first call.
"""
import re
import subprocess
import sys

NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*$")


def read(src):
    libraries, symbols, seen = [], [], set()
    for number, line in enumerate(open(src, encoding="utf-8"), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        where = f"{src}:{number}"
        if line.startswith("[") and line.endswith("]"):
            define = line[1:-1]
            if not NAME.match(define) or define in libraries:
                sys.exit(f"{where}: bad or repeated library {define!r}")
            libraries.append(define)
            continue
        if not libraries:
            sys.exit(f"{where}: a function before the first [library]")
        stub_name, _, function = (part.strip() for part in line.partition("="))
        function = function or stub_name
        if not NAME.match(stub_name) or not NAME.match(function):
            sys.exit(f"{where}: {line!r} is not a function name")
        if stub_name in seen:
            sys.exit(f"{where}: {stub_name} listed twice")
        seen.add(stub_name)
        symbols.append((len(libraries) - 1, stub_name, function))
    return libraries, symbols


def check(libraries, symbols, pairs):
    for pair in pairs:
        define, _, path = pair.partition("=")
        if define not in libraries:
            sys.exit(f"{define} has no section in the list")
        dump = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True, check=True)
        kinds = {}
        for line in dump.stdout.splitlines():
            fields = line.split()
            if len(fields) == 3:
                kinds[fields[2].split("@")[0]] = fields[1]
        library = libraries.index(define)
        for index, _, function in symbols:
            if index != library:
                continue
            kind = kinds.get(function)
            if kind is None:
                sys.exit(f"{function} is not in {path} ({define})")
            if kind not in "TWi":
                sys.exit(f"{function} of {path} is not a function (nm kind {kind}): a stub cannot stand for it")


def stub(prefix, index, name):
    return f"""    .globl {name}
    .hidden {name}
    .type {name}, @function
    .p2align 3
{name}:
    .cfi_startproc
    movq {prefix}_slots+{8 * index}(%rip), %r11
    testq %r11, %r11
    jz 1f
    jmpq *%r11
1:  movl ${index}, %r11d
    jmp {prefix}_resolve_entry
    .cfi_endproc
    .size {name}, .-{name}
"""


# Entered by a stub's jump, so the stack is as at the stub's own entry (the
# caller's return address on top, rsp 8 past a 16-byte boundary). Saves every
# register that may carry an argument (rax: the vector count of a variadic
# call; r10: a static chain), calls the resolver with the stub's index,
# restores them and jumps to the function, which returns to the caller.
SAVED = [f"%xmm{i}" for i in range(8)] + ["%rdi", "%rsi", "%rdx", "%rcx", "%r8", "%r9", "%rax", "%r10"]


def entry(prefix):
    save = [f"    {'movaps' if r.startswith('%xmm') else 'movq'} {r}, {16 * i if i < 8 else 128 + 8 * (i - 8)}(%rsp)"
            for i, r in enumerate(SAVED)]
    restore = [f"    {'movaps' if r.startswith('%xmm') else 'movq'} {16 * i if i < 8 else 128 + 8 * (i - 8)}(%rsp), {r}"
               for i, r in enumerate(SAVED)]
    return "\n".join([
        f"    .globl {prefix}_resolve_entry",
        f"    .hidden {prefix}_resolve_entry",
        f"    .type {prefix}_resolve_entry, @function",
        "    .p2align 4",
        f"{prefix}_resolve_entry:",
        "    .cfi_startproc",
        "    pushq %rbp",
        "    .cfi_def_cfa_offset 16",
        "    .cfi_offset %rbp, -16",
        "    movq %rsp, %rbp",
        "    .cfi_def_cfa_register %rbp",
        "    subq $192, %rsp",
        *save,
        "    movl %r11d, %edi",
        f"    call {prefix}_resolve",
        "    movq %rax, %r11",
        *restore,
        "    movq %rbp, %rsp",
        "    popq %rbp",
        "    .cfi_def_cfa %rsp, 8",
        "    .cfi_restore %rbp",
        "    jmpq *%r11",
        "    .cfi_endproc",
        f"    .size {prefix}_resolve_entry, .-{prefix}_resolve_entry",
    ]) + "\n"


def write(libraries, symbols, out, prefix):
    count = len(symbols)
    lines = ["// Generated by tools/gen_lazy_stubs.py: the stubs of libraries opened on first use.",
             "#include <atomic>",
             "#include <cstdint>",
             "",
             '#include "platform/lazy_library.hpp"',
             "",
             "#if !defined(__x86_64__) || !defined(__linux__)",
             '#error "the lazy stubs are written for x86-64 Linux"',
             "#endif",
             "",
             f"namespace zun::lazy::{prefix} {{",
             f"constexpr uint32_t k_stub_count = {count};",
             "constinit Library g_libraries[] = {"]
    lines += [f"    Library({define})," for define in libraries]
    lines.append("};")
    lines.append("constexpr uint8_t k_library_of[] = {")
    lines += [f"    {library}," for library, _, _ in symbols]
    lines.append("};")
    # One text and offsets rather than pointers: no relocations at start.
    offsets, at = [], 0
    for _, _, function in symbols:
        offsets.append(at)
        at += len(function) + 1
    lines.append("constexpr uint32_t k_name_at[] = {")
    lines += [f"    {offset}," for offset in offsets]
    lines.append("};")
    lines.append("constexpr char k_names[] =")
    lines += [f'    "{function}\\0"' for _, _, function in symbols]
    lines.append("    ;")
    lines.append(f"}}  // namespace zun::lazy::{prefix}")
    lines.append("")
    lines.append("// Slot i holds the address stub i jumps to; zero until resolved.")
    lines.append(f'extern "C" {{')
    lines.append(f'__attribute__((visibility("hidden"))) constinit std::atomic<void*> {prefix}_slots[{count}]{{}};')
    lines.append("}")
    lines.append("// Never throws: it returns through the entry's frame, written in assembly.")
    lines.append(f'extern "C" __attribute__((visibility("hidden"), used)) void* {prefix}_resolve(uint32_t index) noexcept {{')
    lines.append(f"    using namespace zun::lazy::{prefix};")
    lines.append("    return zun::lazy::resolve_stub(g_libraries[k_library_of[index]], k_names + k_name_at[index],")
    lines.append(f"                                   {prefix}_slots[index]);")
    lines.append("}")
    lines.append("")
    lines.append('asm(R"(')
    # pushsection: the compiler's own idea of the current section stays true.
    lines.append("    .pushsection .text")
    lines.append(entry(prefix))
    lines += [stub(prefix, index, name) for index, (_, name, _) in enumerate(symbols)]
    lines.append("    .popsection")
    lines.append(')");')
    text = "\n".join(lines) + "\n"
    try:
        if open(out, encoding="utf-8").read() == text:
            return
    except OSError:
        pass
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    if len(sys.argv) < 4 or not NAME.match(sys.argv[3]):
        sys.exit("usage: gen_lazy_stubs.py LIST OUT PREFIX [DEFINE=LIBRARY...]")
    libraries, symbols = read(sys.argv[1])
    if not symbols or len(libraries) > 255:
        sys.exit(f"{sys.argv[1]}: no function, or more than 255 libraries")
    check(libraries, symbols, sys.argv[4:])
    write(libraries, symbols, sys.argv[2], sys.argv[3])


if __name__ == "__main__":
    main()
