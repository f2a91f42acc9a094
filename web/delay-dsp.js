/* delay-dsp.js: placeholder until this script is written. */
