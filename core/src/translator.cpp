// translator
