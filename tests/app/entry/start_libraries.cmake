# The libraries the dynamic loader maps before main (what ldd lists): the
# network, cryptography, keyring, regular expression, WebP and markdown
# libraries, and all they pull in, must wait for their first call.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_TRACE_LOADED_OBJECTS=1 ${QOV}
                OUTPUT_VARIABLE loaded RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the loader could not list the libraries (status ${status}):\n${loaded}")
endif()
foreach(late libcurl libcrypto libonig libwebp libcmark-gfm libsecret libgcrypt libgnutls libssh2 libldap libkrb5
             libgio libgobject libglib)
  if(loaded MATCHES "${late}[.-]")
    message(FATAL_ERROR "${late} is mapped at start:\n${loaded}")
  endif()
endforeach()
