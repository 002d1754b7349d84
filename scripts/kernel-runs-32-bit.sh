#!/usr/bin/env bash
# Exit status 0 when this machine's kernel runs 32-bit x86 code (so 32-bit Wine
# can run the 32-bit product), 1 when it does not; prints nothing. The check: a
# far return to the kernel's 32-bit user code selector runs an instruction that
# 32-bit and 64-bit mode read differently (0x48: "dec eax" there, a prefix here),
# which returns to 64-bit mode. A kernel without 32-bit support kills the program.
set -uo pipefail
[ "$(uname -m)" = x86_64 ] || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/check.c" <<'C'
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

int main(void) {
  /* Code and stack below 4 GiB: 32-bit code sees only the low half of a register. */
  unsigned char* page = mmap((void*)0x100000, 8192, PROT_READ | PROT_WRITE | PROT_EXEC,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (page == MAP_FAILED) return 2;
  /* mov eax, 1; dec eax (in 64-bit mode: a prefix and nop, eax stays 1); retf */
  static const unsigned char code32[] = {0xB8, 0x01, 0x00, 0x00, 0x00, 0x48, 0x90, 0xCB};
  memcpy(page, code32, sizeof code32);
  uint64_t stack = (uint64_t)(uintptr_t)(page + 8192 - 64);
  uint32_t result = 1;
  __asm__ volatile(
      "movq %%rsp, %%r12\n\t"
      "movq %1, %%rsp\n\t"
      "leaq 1f(%%rip), %%rax\n\t"
      "movl %%eax, 16(%%rsp)\n\t" /* what retf pops in 32-bit mode: EIP, */
      "movl $0x33, 20(%%rsp)\n\t" /* and CS, the 64-bit user code selector */
      "movq %0, (%%rsp)\n\t"      /* what lretq pops: RIP, */
      "movq $0x23, 8(%%rsp)\n\t"  /* and CS, the 32-bit user code selector */
      "lretq\n"
      "1:\n\t"
      "movq %%r12, %%rsp\n\t"
      "movl %%eax, %2\n\t"
      :
      : "r"((uint64_t)(uintptr_t)page), "r"(stack), "m"(result)
      : "rax", "r12", "memory");
  return result == 0 ? 0 : 3;
}
C
# Not position-independent: the return address must fit in 32 bits.
gcc -O1 -no-pie -o "$work/check" "$work/check.c" 2>/dev/null || exit 1
# Under a shell whose stderr goes nowhere, so that its word of a killed program
# does too (the command after it keeps that shell from becoming the program).
bash -c '"$1"; status=$?; exit $status' check "$work/check" 2>/dev/null || exit 1
