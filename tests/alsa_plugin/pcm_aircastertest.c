/*
 * A capture device for tests, loaded by ALSA as an external I/O plugin.
 *
 * It behaves like a sound card: once started, its position advances with the monotonic clock
 * at the configured rate; its poll descriptor is a timerfd that fires once per period; and a
 * reader that falls a whole buffer behind finds the device overrun (-EPIPE) until it prepares
 * and starts it again. The sound is a sine tone or a raw s16le file (interleaved with the
 * device's channel count), played once or in a loop.
 *
 * Configuration (all optional):
 *   frequency F        tone of the left (or only) channel in Hz, default 440
 *   frequency_right F  tone of the right channel, default the same as frequency
 *   amplitude A        peak of the tone, 0..32767, default 16000
 *   file PATH          raw s16le file instead of the tone
 *   loop BOOL          at the end of the file start again (default true); when false the
 *                      device stops delivering at the end, like one that stalled
 *   unplug BOOL        with loop false: once the whole file has been read the device fails
 *                      as an unplugged card does (-ENODEV from then on, also for prepare and
 *                      start); a new opening plays the file again, like a card plugged back
 *   rate R             the only rate offered, default 44100
 *   channels C         the only channel count offered, default 2
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

enum { kMaxChannels = 8 };

struct test_device {
    snd_pcm_ioplug_t io;
    int timer_fd;
    double frequency[kMaxChannels];
    int amplitude;
    int file_fd;
    int64_t file_frames;
    int loop;
    int unplug;
    int gone;
    unsigned rate;
    unsigned channels;
    struct timespec start_time;
    int running;
    /* Frames handed to the application before the last prepare, so a tone or a file goes on
       where it was after an overrun. */
    uint64_t base_frame;
    uint64_t last_end;
};

static int64_t elapsed_ns(const struct timespec* since) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)(now.tv_sec - since->tv_sec) * 1000000000LL + (now.tv_nsec - since->tv_nsec);
}

/* Frames the device has captured since it was started. */
static uint64_t produced_frames(const struct test_device* d) {
    if (!d->running) return 0;
    uint64_t frames = (uint64_t)(elapsed_ns(&d->start_time) / 1000) * d->rate / 1000000ULL;
    if (d->file_fd >= 0 && !d->loop) {
        uint64_t left =
            d->file_frames > (int64_t)d->base_frame ? (uint64_t)d->file_frames - d->base_frame : 0;
        if (frames > left) frames = left;
    }
    return frames;
}

static int arm_timer(struct test_device* d, int on) {
    struct itimerspec period;
    memset(&period, 0, sizeof period);
    if (on) {
        uint64_t period_ns = (uint64_t)d->io.period_size * 1000000000ULL / d->rate;
        period.it_interval.tv_sec = (time_t)(period_ns / 1000000000ULL);
        period.it_interval.tv_nsec = (long)(period_ns % 1000000000ULL);
        period.it_value = period.it_interval;
    }
    return timerfd_settime(d->timer_fd, 0, &period, NULL) < 0 ? -errno : 0;
}

/* An unplugging device is gone once its reader has had the whole file. */
static int is_gone(struct test_device* d, snd_pcm_uframes_t appl_ptr) {
    if (d->unplug && d->file_fd >= 0 && !d->loop &&
        d->base_frame + appl_ptr >= (uint64_t)d->file_frames)
        d->gone = 1;
    return d->gone;
}

static int td_start(snd_pcm_ioplug_t* io) {
    struct test_device* d = io->private_data;
    if (d->gone) return -ENODEV;
    clock_gettime(CLOCK_MONOTONIC, &d->start_time);
    d->running = 1;
    return arm_timer(d, 1);
}

static int td_stop(snd_pcm_ioplug_t* io) {
    struct test_device* d = io->private_data;
    d->running = 0;
    return arm_timer(d, 0);
}

static snd_pcm_sframes_t td_pointer(snd_pcm_ioplug_t* io) {
    struct test_device* d = io->private_data;
    if (is_gone(d, io->appl_ptr)) return -ENODEV;
    uint64_t produced = produced_frames(d);
    /* A card overruns once the reader is a whole buffer behind. */
    if (produced >= (uint64_t)io->appl_ptr + io->buffer_size) return -EPIPE;
    return (snd_pcm_sframes_t)(produced % io->buffer_size);
}

static int16_t sample_at(struct test_device* d, uint64_t frame, unsigned channel) {
    if (d->file_fd >= 0) {
        if (d->file_frames <= 0) return 0;
        uint64_t f = frame;
        if (d->loop) {
            f %= (uint64_t)d->file_frames;
        } else if (f >= (uint64_t)d->file_frames) {
            return 0;
        }
        uint8_t bytes[2] = {0, 0};
        off_t at = (off_t)((f * d->channels + channel) * 2);
        if (pread(d->file_fd, bytes, 2, at) != 2) return 0;
        return (int16_t)(bytes[0] | (bytes[1] << 8));
    }
    /* The phase is taken modulo one second so it stays exact over long runs. */
    double t = (double)(frame % d->rate) / d->rate;
    return (int16_t)lrint(d->amplitude * sin(2.0 * M_PI * d->frequency[channel] * t));
}

static snd_pcm_sframes_t td_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                     snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    struct test_device* d = io->private_data;
    uint64_t first = d->base_frame + io->appl_ptr;
    for (unsigned c = 0; c < io->channels; c++) {
        const snd_pcm_channel_area_t* a = &areas[c];
        for (snd_pcm_uframes_t i = 0; i < size; i++) {
            uint8_t* p = (uint8_t*)a->addr + (a->first + (offset + i) * a->step) / 8;
            int16_t v = sample_at(d, first + i, c);
            p[0] = (uint8_t)(v & 0xFF);
            p[1] = (uint8_t)((uint16_t)v >> 8);
        }
    }
    d->last_end = io->appl_ptr + size;
    return (snd_pcm_sframes_t)size;
}

static int td_prepare(snd_pcm_ioplug_t* io) {
    struct test_device* d = io->private_data;
    if (d->gone) return -ENODEV;
    d->base_frame += d->last_end;
    d->last_end = 0;
    d->running = 0;
    return arm_timer(d, 0);
}

static int td_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds,
                           unsigned short* revents) {
    struct test_device* d = io->private_data;
    uint64_t ticks;
    (void)nfds;
    if (pfd[0].revents & POLLIN) {
        ssize_t got = read(d->timer_fd, &ticks, sizeof ticks);
        (void)got;
    }
    *revents = 0;
    if (is_gone(d, io->appl_ptr)) {
        *revents = POLLIN | POLLERR;
        return 0;
    }
    if (!d->running) return 0;
    uint64_t produced = produced_frames(d);
    if (produced >= (uint64_t)io->appl_ptr + io->buffer_size) {
        *revents = POLLIN | POLLERR;
    } else if (produced - io->appl_ptr >= io->period_size) {
        *revents = POLLIN;
    }
    return 0;
}

static int td_close(snd_pcm_ioplug_t* io) {
    struct test_device* d = io->private_data;
    if (d->timer_fd >= 0) close(d->timer_fd);
    if (d->file_fd >= 0) close(d->file_fd);
    free(d);
    return 0;
}

static const snd_pcm_ioplug_callback_t td_callbacks = {
    .start = td_start,
    .stop = td_stop,
    .pointer = td_pointer,
    .transfer = td_transfer,
    .close = td_close,
    .prepare = td_prepare,
    .poll_revents = td_poll_revents,
};

static int read_number(snd_config_t* n, double* out) {
    long l;
    double f;
    if (snd_config_get_integer(n, &l) == 0) {
        *out = (double)l;
        return 0;
    }
    if (snd_config_get_real(n, &f) == 0) {
        *out = f;
        return 0;
    }
    const char* s;
    if (snd_config_get_string(n, &s) == 0) {
        char* end;
        *out = strtod(s, &end);
        return *end == 0 ? 0 : -EINVAL;
    }
    return -EINVAL;
}

static int set_constraints(struct test_device* d) {
    static const unsigned access_list[] = {SND_PCM_ACCESS_RW_INTERLEAVED,
                                           SND_PCM_ACCESS_MMAP_INTERLEAVED};
    static const unsigned format_list[] = {SND_PCM_FORMAT_S16_LE};
    int err;
    if ((err = snd_pcm_ioplug_set_param_list(&d->io, SND_PCM_IOPLUG_HW_ACCESS, 2, access_list)) <
            0 ||
        (err = snd_pcm_ioplug_set_param_list(&d->io, SND_PCM_IOPLUG_HW_FORMAT, 1, format_list)) <
            0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_CHANNELS, d->channels,
                                               d->channels)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_RATE, d->rate, d->rate)) <
            0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64,
                                               1024 * 1024)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024)) < 0)
        return err;
    return 0;
}

SND_PCM_PLUGIN_DEFINE_FUNC(aircastertest) {
    snd_config_iterator_t i, next;
    const char* file = NULL;
    double frequency = 440.0, frequency_right = -1.0, value;
    struct test_device* d;
    int err;
    (void)root;

    if (stream != SND_PCM_STREAM_CAPTURE) {
        SNDERR("aircastertest is a capture device only");
        return -EINVAL;
    }
    d = calloc(1, sizeof *d);
    if (!d) return -ENOMEM;
    d->timer_fd = -1;
    d->file_fd = -1;
    d->amplitude = 16000;
    d->loop = 1;
    d->rate = 44100;
    d->channels = 2;

    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id;
        if (snd_config_get_id(n, &id) < 0) continue;
        if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint")) continue;
        if (!strcmp(id, "file")) {
            if (snd_config_get_string(n, &file) < 0) goto bad;
        } else if (!strcmp(id, "loop")) {
            if ((d->loop = snd_config_get_bool(n)) < 0) goto bad;
        } else if (!strcmp(id, "unplug")) {
            if ((d->unplug = snd_config_get_bool(n)) < 0) goto bad;
        } else if (!strcmp(id, "frequency")) {
            if (read_number(n, &frequency) < 0) goto bad;
        } else if (!strcmp(id, "frequency_right")) {
            if (read_number(n, &frequency_right) < 0) goto bad;
        } else if (!strcmp(id, "amplitude")) {
            if (read_number(n, &value) < 0 || value < 0 || value > 32767) goto bad;
            d->amplitude = (int)value;
        } else if (!strcmp(id, "rate")) {
            if (read_number(n, &value) < 0 || value < 1000 || value > 384000) goto bad;
            d->rate = (unsigned)value;
        } else if (!strcmp(id, "channels")) {
            if (read_number(n, &value) < 0 || value < 1 || value > kMaxChannels) goto bad;
            d->channels = (unsigned)value;
        } else {
            SNDERR("aircastertest: unknown field %s", id);
            err = -EINVAL;
            goto fail;
        }
        continue;
    bad:
        SNDERR("aircastertest: invalid value for %s", id);
        err = -EINVAL;
        goto fail;
    }
    for (unsigned c = 0; c < kMaxChannels; c++) d->frequency[c] = frequency;
    if (frequency_right >= 0) d->frequency[1] = frequency_right;

    if (file) {
        struct stat st;
        d->file_fd = open(file, O_RDONLY | O_CLOEXEC);
        if (d->file_fd < 0 || fstat(d->file_fd, &st) < 0) {
            SNDERR("aircastertest: cannot open %s", file);
            err = -ENOENT;
            goto fail;
        }
        d->file_frames = st.st_size / (2 * (off_t)d->channels);
    }

    d->timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (d->timer_fd < 0) {
        err = -errno;
        goto fail;
    }
    d->io.version = SND_PCM_IOPLUG_VERSION;
    d->io.name = "Aircaster test capture";
    d->io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC;
    d->io.poll_fd = d->timer_fd;
    d->io.poll_events = POLLIN;
    d->io.mmap_rw = 0;
    d->io.callback = &td_callbacks;
    d->io.private_data = d;

    err = snd_pcm_ioplug_create(&d->io, name, stream, mode);
    if (err < 0) goto fail;
    err = set_constraints(d);
    if (err < 0) {
        snd_pcm_ioplug_delete(&d->io);
        return err;
    }
    *pcmp = d->io.pcm;
    return 0;

fail:
    if (d->timer_fd >= 0) close(d->timer_fd);
    if (d->file_fd >= 0) close(d->file_fd);
    free(d);
    return err;
}

SND_PCM_PLUGIN_SYMBOL(aircastertest);
