/* A tiny library for the loader tests; VL_PROBE_WHERE tells the copies apart. */
int VlProbeWhere(void)
{
    return VL_PROBE_WHERE;
}
