#error "the platform-neutral view library includes a platform header"
