/* orvale-audio.js: placeholder until this script is written. */
