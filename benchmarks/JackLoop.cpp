// A JACK client that plays a stereo sound over and over into two ports, for the benchmarks that
// need a program to hear music for as long as they measure.
//
//   jack_loop <file.f32> <left port> <right port>
//
// The file holds raw interleaved stereo 32-bit floats at the server's rate (sox in.wav -t f32
// out.f32). The client runs until SIGTERM or SIGINT. Exit status: 0 ended by a signal, 1 no
// server, an unreadable file or ports that cannot be connected, 2 usage errors.
#include <jack/jack.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace
{
std::vector<float> sound; ///< interleaved stereo, read before the client is activated
size_t frame = 0;         ///< the next frame to play; touched only by the process callback
jack_port_t* outs[2] = {nullptr, nullptr};
volatile std::sig_atomic_t stopping = 0;

int process(jack_nframes_t n, void*)
{
    float* dst[2] = {static_cast<float*>(jack_port_get_buffer(outs[0], n)),
                     static_cast<float*>(jack_port_get_buffer(outs[1], n))};
    const size_t frames = sound.size() / 2;
    for (jack_nframes_t i = 0; i < n; ++i)
    {
        dst[0][i] = sound[2 * frame];
        dst[1][i] = sound[2 * frame + 1];
        if (++frame == frames) frame = 0;
    }
    return 0;
}

void stop(int)
{
    stopping = 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: jack_loop <file.f32> <left port> <right port>\n");
        return 2;
    }
    FILE* f = std::fopen(argv[1], "rb");
    if (f == nullptr)
    {
        std::fprintf(stderr, "jack_loop: cannot read %s\n", argv[1]);
        return 1;
    }
    float block[4096];
    size_t got = 0;
    while ((got = std::fread(block, sizeof(float), 4096, f)) > 0)
        sound.insert(sound.end(), block, block + got);
    std::fclose(f);
    sound.resize(sound.size() & ~size_t(1));
    if (sound.empty())
    {
        std::fprintf(stderr, "jack_loop: %s holds no sound\n", argv[1]);
        return 1;
    }

    jack_client_t* client = jack_client_open("jack_loop", JackNoStartServer, nullptr);
    if (client == nullptr)
    {
        std::fprintf(stderr, "jack_loop: no JACK server\n");
        return 1;
    }
    outs[0] = jack_port_register(client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    outs[1] = jack_port_register(client, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (outs[0] == nullptr || outs[1] == nullptr ||
        jack_set_process_callback(client, process, nullptr) != 0 || jack_activate(client) != 0)
    {
        std::fprintf(stderr, "jack_loop: cannot set up the client\n");
        jack_client_close(client);
        return 1;
    }
    if (jack_connect(client, jack_port_name(outs[0]), argv[2]) != 0 ||
        jack_connect(client, jack_port_name(outs[1]), argv[3]) != 0)
    {
        std::fprintf(stderr, "jack_loop: cannot connect to %s and %s\n", argv[2], argv[3]);
        jack_client_close(client);
        return 1;
    }
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);
    while (!stopping)
        usleep(100000);
    jack_client_close(client);
    return 0;
}
