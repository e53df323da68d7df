/* A program of someone else's on the installed driver: opens the supply
   named on its command line, identifies it, sets unit 1 to 12.5 V and reads
   the setpoint back. Prints "identity <reply>" and "setpoint <volts>". */
#include <KORVATEP.h>
#include <stdio.h>

static int failed(const char *operation, ViStatus status) {
    fprintf(stderr, "%s: status %08X\n", operation, (unsigned)status);
    return 1;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: consumer RESOURCE\n");
        return 2;
    }
    ViSession supply;
    ViStatus status = KORVATEP_init(argv[1], VI_TRUE, VI_TRUE, &supply);
    if (status < 0) return failed("KORVATEP_init", status);

    ViChar identity[256] = "";
    ViReal64 volts = 0.0;
    int result = 0;
    if ((status = KORVATEP_idQuery(supply, "1", identity)) < 0) {
        result = failed("KORVATEP_idQuery", status);
    } else if ((status = KORVATEP_GenerateDCVolt(supply, "1", 12.5)) < 0) {
        result = failed("KORVATEP_GenerateDCVolt", status);
    } else if ((status = KORVATEP_OutputVoltQuery(supply, "1", &volts)) < 0) {
        result = failed("KORVATEP_OutputVoltQuery", status);
    } else {
        printf("identity %s", identity); /* the reply keeps its line end */
        printf("setpoint %.3f\n", volts);
    }
    KORVATEP_close(supply);
    return result;
}
