"""The shell's memory as the memory scenarios read it.

glibc keeps freed blocks for reuse (a freed large block raises its mmap threshold, so the next
ones come from the heap and stay there once free), so a process's resident size after a burst
of large calls says little about what it still holds. `held_kib` first asks the shell's own
allocator to give back what is free (malloc_trim(0), called through gdb), then reads VmRSS: what
is left is held. The scenarios log the plain figure beside it.
"""

import subprocess


def status_kib(pid, field="VmRSS"):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError(f"no {field} for {pid}")


def trim(pid):
    """malloc_trim(0) inside the process; raises when gdb could not call it."""
    for _ in range(3):
        out = subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx", "-iex", "set auto-load off",
                              "-ex", "call (int) malloc_trim(0)"],
                             capture_output=True, text=True, timeout=120)
        if "$1 = " in out.stdout:
            return
    raise AssertionError(f"gdb could not call malloc_trim in {pid}:\n{out.stdout[-1500:]}\n{out.stderr[-1500:]}")


def held_kib(pid):
    trim(pid)
    return status_kib(pid, "VmRSS")


def allocator_env(ctx):
    """An AddressSanitizer build's quarantine keeps freed blocks resident (up to 256 MiB), which
    no trim gives back; the figures are about what the shell keeps, so it is off there."""
    asan = ctx.env.get("ASAN_OPTIONS")
    return {"ASAN_OPTIONS": asan + ":quarantine_size_mb=0"} if asan else None
