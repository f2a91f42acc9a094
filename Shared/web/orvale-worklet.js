/* orvale-worklet.js: placeholder until this script is written. */
