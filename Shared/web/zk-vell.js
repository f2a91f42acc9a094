/* zk-vell.js: placeholder until this script is written. */
