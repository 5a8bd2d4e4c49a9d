/* A plugin for qemu's user-mode emulator (qemu-aarch64 -plugin ...) that counts the guest
 * instructions executed inside one function and everything it calls, per thread, the way callgrind's
 * --toggle-collect does: counting starts when an instruction of the function runs and stops at
 * its return. bench/qemu-count.sh builds it for the build machine and runs the instruction-count
 * workload (kelvane_bench_callgrind) of an arm64 build through it.
 *
 *   qemu-aarch64 -plugin ./qemu-insn-count.so,symbol=kelvane_measured_blocks,out=FILE PROGRAM ...
 *
 * FILE receives one line, "instructions N". The guest program must keep its symbol table (the
 * plugin asks the emulator for each instruction's symbol). Written against version 1 of qemu's
 * plugin interface (qemu 4.2 to 8.x); only the few declarations used are given here. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;
typedef struct qemu_info_t qemu_info_t;
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_CB_R_REGS, QEMU_PLUGIN_CB_RW_REGS };
typedef void (*qemu_plugin_vcpu_udata_cb_t) (unsigned int vcpu_index, void* userdata);
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t) (qemu_plugin_id_t id, struct qemu_plugin_tb* tb);
typedef void (*qemu_plugin_udata_cb_t) (qemu_plugin_id_t id, void* userdata);

void qemu_plugin_register_vcpu_tb_trans_cb (qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_vcpu_tb_exec_cb (struct qemu_plugin_tb* tb, qemu_plugin_vcpu_udata_cb_t cb,
                                           enum qemu_plugin_cb_flags flags, void* userdata);
void qemu_plugin_register_vcpu_insn_exec_cb (struct qemu_plugin_insn* insn, qemu_plugin_vcpu_udata_cb_t cb,
                                             enum qemu_plugin_cb_flags flags, void* userdata);
void qemu_plugin_register_atexit_cb (qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void* userdata);
size_t qemu_plugin_tb_n_insns (const struct qemu_plugin_tb* tb);
struct qemu_plugin_insn* qemu_plugin_tb_get_insn (const struct qemu_plugin_tb* tb, size_t idx);
const void* qemu_plugin_insn_data (const struct qemu_plugin_insn* insn);
size_t qemu_plugin_insn_size (const struct qemu_plugin_insn* insn);
const char* qemu_plugin_insn_symbol (const struct qemu_plugin_insn* insn);

__attribute__ ((visibility ("default"))) int qemu_plugin_version = 1;

/* User-mode threads are vCPUs with their own index; a thread above the limit is not counted. */
enum { kMaxThreads = 1024 };
static volatile int counting[kMaxThreads];
static volatile uint64_t counted[kMaxThreads];
static const char* symbol = "kelvane_measured_blocks";
static const char* outPath = NULL;

static void enter (unsigned int vcpu, void* unused)
{
    (void) unused;
    if (vcpu < kMaxThreads)
        counting[vcpu] = 1;
}

static void leave (unsigned int vcpu, void* unused)
{
    (void) unused;
    if (vcpu < kMaxThreads)
        counting[vcpu] = 0;
}

/* A translated block's instructions, counted when it runs while its thread counts. */
static void blockRuns (unsigned int vcpu, void* instructions)
{
    if (vcpu < kMaxThreads && counting[vcpu])
        counted[vcpu] += (uint64_t) (uintptr_t) instructions;
}

/* AArch64 RET (to any register): 1101 0110 0101 1111 0000 00nn nnn0 0000. */
static int isReturn (const struct qemu_plugin_insn* insn)
{
    uint32_t word;
    if (qemu_plugin_insn_size (insn) != 4)
        return 0;
    memcpy (&word, qemu_plugin_insn_data (insn), 4);
    return (word & 0xfffffc1fu) == 0xd65f0000u;
}

static void translated (qemu_plugin_id_t id, struct qemu_plugin_tb* tb)
{
    (void) id;
    const size_t n = qemu_plugin_tb_n_insns (tb);
    for (size_t i = 0; i < n; ++i)
    {
        struct qemu_plugin_insn* insn = qemu_plugin_tb_get_insn (tb, i);
        const char* name = qemu_plugin_insn_symbol (insn);
        if (name != NULL && strcmp (name, symbol) == 0)
            qemu_plugin_register_vcpu_insn_exec_cb (insn, isReturn (insn) ? leave : enter, QEMU_PLUGIN_CB_NO_REGS, NULL);
    }
    qemu_plugin_register_vcpu_tb_exec_cb (tb, blockRuns, QEMU_PLUGIN_CB_NO_REGS, (void*) (uintptr_t) n);
}

static void atExit (qemu_plugin_id_t id, void* unused)
{
    (void) id;
    (void) unused;
    uint64_t total = 0;
    for (int i = 0; i < kMaxThreads; ++i)
        total += counted[i];
    FILE* out = outPath != NULL ? fopen (outPath, "w") : stderr;
    if (out == NULL)
        return;
    fprintf (out, "instructions %llu\n", (unsigned long long) total);
    if (out != stderr)
        fclose (out);
}

__attribute__ ((visibility ("default"))) int qemu_plugin_install (qemu_plugin_id_t id, const qemu_info_t* info, int argc,
                                                                   char** argv)
{
    (void) info;
    for (int i = 0; i < argc; ++i)
    {
        if (strncmp (argv[i], "symbol=", 7) == 0)
            symbol = argv[i] + 7;
        else if (strncmp (argv[i], "out=", 4) == 0)
            outPath = argv[i] + 4;
        else
        {
            fprintf (stderr, "qemu-insn-count: unknown argument %s\n", argv[i]);
            return 1;
        }
    }
    qemu_plugin_register_vcpu_tb_trans_cb (id, translated);
    qemu_plugin_register_atexit_cb (id, atExit, NULL);
    return 0;
}
