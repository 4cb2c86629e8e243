// Until the console has its first unit; replaced by the application sources.
