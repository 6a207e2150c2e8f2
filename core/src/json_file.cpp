// json_file
