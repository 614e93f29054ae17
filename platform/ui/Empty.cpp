// Nothing: a library that has no sources yet still links.
